#include "core/bus/parameter_sextets.h"
#include "core/bus/crc8.h"
#include "core/bus/pack.h"
#include "core/bus/pack_frame.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<std::uint8_t> V(std::span<const std::uint8_t> s) { return {s.begin(), s.end()}; }

CPack Short(int command, int data)
{
    CPack p;
    p.BuildShort(12, 3, 12, 8, static_cast<PackCommand>(command), data);
    return p;
}

TEST(ParameterWordSextets, EncodesAndDecodesBothWays)
{
    struct Row {
        const char* name;
        int word;
        std::uint16_t value;
        std::vector<std::uint8_t> bytes;
    };
    const Row rows[] = {
        {"0x1234 to word 5", 5, 0x1234, {0x05, 0x12, 0x10, 0x0F}},
        {"sound 1 to word 11", 11, 0x0001, {0x0B, 0x00, 0x04, 0x03}},
        {"sound 5 to word 11", 11, 0x5000, {0x0B, 0x10, 0x01, 0x03}},
        {"0x3412 to word 20", 20, 0x3412, {0x14, 0x34, 0x08, 0x07}},
        {"all ones", 63, 0xFFFF, {0x3F, 0x3F, 0x3F, 0x3F}},
        {"zero", 0, 0x0000, {0x00, 0x00, 0x00, 0x03}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto s = ParameterWordSextets(row.word, row.value);
        EXPECT_EQ(std::vector<std::uint8_t>(s.begin(), s.end()), row.bytes);
        EXPECT_EQ(ParameterWordValue(s[1], s[2], s[3]), row.value);
        // A reply with the low two bits of the last sextet clear decodes the same.
        EXPECT_EQ(ParameterWordValue(s[1], s[2], static_cast<std::uint8_t>(s[3] & 0x3C)), row.value);
    }
}

TEST(GetNodeWord, ReadsOnlyParameterReplies)
{
    CPack reply;
    const std::uint8_t data[] = {0x05, 0x12, 0x10, 0x0F};
    ASSERT_TRUE(reply.BuildRaw(12, 8, 12, 3, PackCommand::ParameterReply, data));
    int number = -1;
    std::uint16_t value = 0;
    ASSERT_TRUE(reply.GetNodeWord(number, value));
    EXPECT_EQ(number, 5);
    EXPECT_EQ(value, 0x1234);

    CPack other;
    ASSERT_TRUE(other.BuildRaw(12, 8, 12, 3, PackCommand::ParameterWord, data));
    EXPECT_FALSE(other.GetNodeWord(number, value));
    EXPECT_EQ(number, 0);
    EXPECT_EQ(value, 0);

    CPack shortReply;
    const std::uint8_t cut[] = {0x05, 0x12};
    ASSERT_TRUE(shortReply.BuildRaw(12, 8, 12, 3, PackCommand::ParameterReply, cut));
    EXPECT_FALSE(shortReply.GetNodeWord(number, value));
}

TEST(BuildRaw, CopiesDataUnchangedAndRefusesOverlong)
{
    CPack p;
    ASSERT_TRUE(p.BuildRaw(255, 15, 0, 8, PackCommand::NodeInfoRequest));
    EXPECT_EQ(V(p.Bytes()), (std::vector<std::uint8_t>{0x00, 0x08, 0x3F, 0x3F, 0x00, 40}));
    const std::vector<std::uint8_t> big(58, 1);
    EXPECT_FALSE(p.BuildRaw(1, 2, 3, 4, PackCommand::ParameterWord, big));
    EXPECT_EQ(p.Length(), 0);
}

TEST(BuildNotice, CodeInSextetsUpToTheHighestNonZero)
{
    struct Row {
        const char* name;
        std::int64_t code;
        int length;
    };
    const Row rows[] = {
        {"code 0", 0, 7}, {"code 9", 9, 8}, {"code 64", 64, 9}, {"36 bits", (std::int64_t{1} << 36) - 1, 13}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CPack p;
        p.BuildNotice(12, 8, 12, 3, row.code);
        ASSERT_EQ(p.Length(), row.length);
        EXPECT_EQ(p.Bytes()[5], 31);
        EXPECT_EQ(p.Bytes()[6], 1);
        CPack back;
        ASSERT_TRUE(back.Parse(p.Bytes()));
        EXPECT_EQ(back.m_NoticeKind, 1);
        EXPECT_EQ(back.m_NoticeValue, row.code);
        EXPECT_EQ(back.m_SrcModule, 12);
        EXPECT_EQ(back.m_SrcSlot, 3);
    }
}

TEST(BuildIapPack, ValueThenRequestBytes)
{
    CPack p;
    const std::uint8_t request[] = {0x01, 0x00, 0x00, 0x00};
    ASSERT_TRUE(p.BuildIapPack(12, 3, 12, 8, 1, request));
    EXPECT_EQ(p.Length(), 11);
    EXPECT_EQ(p.Bytes()[5], 46);
    EXPECT_EQ(p.Bytes()[6], 1);
    EXPECT_EQ(p.Bytes()[7], 0x01);
    const std::vector<std::uint8_t> big(57, 0);
    EXPECT_FALSE(p.BuildIapPack(12, 3, 12, 8, 1, big));
}

TEST(GetIapPayloadBytes, FromByte11OrByte12ForDeviceReplies)
{
    // Octets 0x12 0x34 0x56 as sextets, after a 4-byte loader header.
    const auto oct = PackOctets(0x12, 0x34, 0x56);
    std::vector<std::uint8_t> slot = {1, 0x01, 0x00, 0x00, 0x00};
    slot.insert(slot.end(), oct.begin(), oct.end());
    CPack a;
    ASSERT_TRUE(a.BuildRaw(12, 8, 12, 3, PackCommand::SlotAnswer, slot));
    std::uint8_t buf[6] = {9, 9, 9, 9, 9, 9};
    EXPECT_EQ(a.GetIapPayloadBytes(buf), 3);
    EXPECT_EQ(V(buf), (std::vector<std::uint8_t>{0x12, 0x34, 0x56, 0, 0, 0}));

    std::vector<std::uint8_t> dev = {0x01, 0x11, 0x01, 0x00, 0x00, 0x00};
    dev.insert(dev.end(), oct.begin(), oct.end());
    CPack b;
    ASSERT_TRUE(b.BuildRaw(12, 8, 12, 3, PackCommand::DeviceReply, dev));
    std::uint8_t two[2] = {};
    EXPECT_EQ(b.GetIapPayloadBytes(two), 2); // stops at the end of the buffer
    EXPECT_EQ(V(two), (std::vector<std::uint8_t>{0x12, 0x34}));

    CPack empty = Short(14, 1);
    EXPECT_EQ(empty.GetIapPayloadBytes(buf), 0);
}

TEST(CDevStateCopyFrom, TakesEveryField)
{
    CDevState from;
    const std::uint8_t reply[] = {1, 2, 3, 4, 0x05, 0x10};
    ASSERT_TRUE(from.SetFromReply(reply));
    CDevState to;
    to.m_Flags.fill(0x3F);
    to.m_Count = 48;
    to.CopyFrom(from);
    EXPECT_EQ(to, from);
}

// --- Frame operations ---------------------------------------------------------------

CPackFrame FrameWith(std::initializer_list<CPack> packs, int src = 8, int dst = 3)
{
    CPackFrame f;
    f.InitHeader(src, dst, 255);
    for (const auto& p : packs)
        EXPECT_TRUE(f.AddPack(p));
    return f;
}

TEST(FrameIdent, SetReplaceAndRemove)
{
    CPackFrame f = FrameWith({Short(42, 1)});
    ASSERT_TRUE(f.SetIdent(5));
    EXPECT_EQ(V(f.Bytes()), (std::vector<std::uint8_t>{0x83, 0x85, 8, 0x03, 0x08, 0x03, 0x03, 0, 42, 1}));
    EXPECT_EQ(f.CheckByte(), FrameCheckByte(f.Bytes()));
    EXPECT_TRUE(f.HasIdent());
    EXPECT_EQ(f.FirstPackOffset(), 2);
    ASSERT_TRUE(f.SetIdent(63));
    EXPECT_EQ(f.Bytes()[1], 0xBF);
    EXPECT_EQ(f.Length(), 10);
    f.RemoveIdent();
    EXPECT_EQ(f.Length(), 9);
    EXPECT_EQ(f.Bytes()[1], 8);
    EXPECT_FALSE(f.HasIdent());
    EXPECT_EQ(f.CheckByte(), FrameCheckByte(f.Bytes()));
    f.RemoveIdent(); // nothing to remove
    EXPECT_EQ(f.Length(), 9);

    CPackFrame header;
    header.InitHeader(8, 3, 255);
    ASSERT_TRUE(header.SetIdent(1));
    EXPECT_EQ(V(header.Bytes()), (std::vector<std::uint8_t>{0x83, 0x81}));
}

TEST(FrameMark, AppendsOnceAndReplacesTheLast)
{
    CPackFrame f;
    f.InitHeader(8, 3, 255);
    ASSERT_TRUE(f.AddMark(7));
    ASSERT_TRUE(f.AddMark(9));
    EXPECT_EQ(V(f.Bytes()), (std::vector<std::uint8_t>{0x83, 0x49}));
    EXPECT_TRUE(f.IsMarkOnly());
    EXPECT_EQ(f.CheckByte(), FrameCheckByte(f.Bytes()));

    // A full frame whose last byte is not a mark refuses and stays as it is.
    std::vector<std::uint8_t> bytes(63, 0x01);
    bytes[0] = 0x83;
    CPackFrame full;
    full.Load(bytes);
    ASSERT_EQ(full.Length(), 63);
    const CPackFrame before = full;
    EXPECT_FALSE(full.AddMark(2));
    EXPECT_EQ(full, before);
    EXPECT_FALSE(full.SetIdent(2)); // no room to insert one either
}

TEST(FrameMerge, MovesWholePacksUnderTheLimitAndKeepsTheRest)
{
    const std::vector<std::uint8_t> d20(20, 2);
    CPack p26;
    ASSERT_TRUE(p26.BuildRaw(12, 3, 12, 8, PackCommand::ParameterWord, d20)); // 26 bytes + length byte
    CPackFrame into = FrameWith({p26});
    into.SetIdent(4);
    CPackFrame from = FrameWith({p26, Short(42, 7)});
    from.SetIdent(9);
    // 1 + 1 + 27 = 29; + 27 = 56 fits; + 8 = 64 does not.
    ASSERT_TRUE(into.MergeFrom(from));
    EXPECT_EQ(into.Length(), 56);
    EXPECT_EQ(into.Bytes()[1], 0x84);
    EXPECT_EQ(V(from.Bytes()), (std::vector<std::uint8_t>{0x83, 0x89, 8, 0x03, 0x08, 0x03, 0x03, 0, 42, 7}));
    EXPECT_EQ(from.CheckByte(), FrameCheckByte(from.Bytes()));
    EXPECT_FALSE(into.MergeFrom(from)); // the short pack does not fit any more
    EXPECT_EQ(from.Length(), 10);

    CPackFrame small = FrameWith({Short(42, 1)});
    CPackFrame rest = FrameWith({Short(42, 2), Short(42, 3)});
    ASSERT_TRUE(small.MergeFrom(rest));
    EXPECT_EQ(rest.Length(), 1);
    CPack got;
    int packs = 0;
    for (auto reader = small.Packs(); reader.Next(got);)
        ++packs;
    EXPECT_EQ(packs, 3);
}

} // namespace

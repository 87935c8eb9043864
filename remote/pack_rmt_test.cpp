#include "remote/pack_rmt.h"

#include "core/crypto/crc16.h"
#include "remote/testsupport/rmt_test_support.h"

#include <gcrypt.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using namespace rmt_test;
using Bytes = std::vector<std::uint8_t>;

Bytes EncodeOf(CPackRmt& packet, const CIdeaKey& key, RmtRandom& random)
{
    Bytes out(CPackRmt::kBufferSize);
    const int n = packet.Encode(out.data(), static_cast<int>(out.size()), key, random);
    out.resize(static_cast<std::size_t>(n));
    return out;
}

// libgcrypt's ECB encryption of whole blocks, as an independent check of the wire.
Bytes GcryptEncrypt(const LinkKey& key, const Bytes& clear)
{
    gcry_cipher_hd_t hd;
    EXPECT_EQ(gcry_cipher_open(&hd, GCRY_CIPHER_IDEA, GCRY_CIPHER_MODE_ECB, 0), 0u);
    EXPECT_EQ(gcry_cipher_setkey(hd, key.data(), key.size()), 0u);
    Bytes out(clear.size());
    EXPECT_EQ(gcry_cipher_encrypt(hd, out.data(), out.size(), clear.data(), clear.size()), 0u);
    gcry_cipher_close(hd);
    return out;
}

TEST(PackRmt, NewPacketState)
{
    CPackRmt p;
    EXPECT_EQ(p.Length(), 0);
    EXPECT_EQ(p.Cursor(), 5);
    EXPECT_EQ(p.Priority(), 255);
    EXPECT_TRUE(p.IsValid());
    EXPECT_EQ(p.Type(), 0);
}

// A whole datagram byte for byte: clear text written out by hand (CRC-16 computed apart),
// padding and trailer from the counting source, blocks enciphered by libgcrypt.
TEST(PackRmt, AskSubnetDatagramByteForByte)
{
    CPackRmt p;
    p.InitCommand(1);
    const std::uint8_t subnet[2] = {100, 0};
    ASSERT_TRUE(p.SetData(subnet, 2));
    p.SetIdent(1);
    CountingRandom random(0xA0);
    const CIdeaKey key = KeyOf("user", "pass");
    const Bytes wire = EncodeOf(p, key, random);

    // 07 01 00 01 01 | 64 00 | CRC 8E DA low first | padding A0 A1 A2 A3 A4 A5 A6
    const Bytes clear = {0x07, 0x01, 0x00, 0x01, 0x01, 0x64, 0x00, 0x8E,
                         0xDA, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6};
    Bytes expected = GcryptEncrypt(MakeLinkKey("user", "pass", kTestBase), clear);
    // The next value A7 gives a trailer of 3 bytes: A8 A9 AA.
    expected.insert(expected.end(), {0xA8, 0xA9, 0xAA});
    EXPECT_EQ(wire, expected);

    CPackRmt back;
    ASSERT_TRUE(back.Decode(wire.data(), static_cast<int>(wire.size()), key));
    EXPECT_EQ(back.Command(), 1);
    EXPECT_EQ(back.Ident(), 1);
    ASSERT_EQ(back.Data().size(), 2u);
    EXPECT_EQ(GetU16(back.Data().data()), 100u);
}

TEST(PackRmt, DatagramSizes)
{
    const CIdeaKey key = KeyOf("", "");
    struct Row {
        const char* name;
        int length;
        int blocks;
    } rows[] = {{"close packet", 4, 1}, {"carrier with three acks", 8, 2}, {"largest packet", 248, 32}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CPackRmt p;
        if (row.length == 4) {
            p.InitType(CPackRmt::kTypeClose);
        } else if (row.length == 8) {
            p.InitCommand(0);
            const std::uint8_t acks[3] = {4, 5, 6};
            ASSERT_TRUE(p.AddAcks(acks, 3));
        } else {
            p.InitCommand(4);
            Bytes data(242, 0x55);
            ASSERT_TRUE(p.SetData(data.data(), 242));
            const std::uint8_t one = 9;
            ASSERT_TRUE(p.AddAcks(&one, 1));
        }
        ASSERT_EQ(p.Length(), row.length);
        for (std::uint32_t trailer = 0; trailer < 4; ++trailer) {
            FixedRandom random(trailer);
            CPackRmt copy = p;
            EXPECT_EQ(static_cast<int>(EncodeOf(copy, key, random).size()), row.blocks * 8 + static_cast<int>(trailer));
        }
    }
}

TEST(PackRmt, LimitsOfDataPacksAndAcks)
{
    CPackRmt p;
    p.InitCommand(4);
    Bytes data(243, 1);
    EXPECT_TRUE(p.SetData(data.data(), 242));
    EXPECT_EQ(p.Length(), 247);
    EXPECT_FALSE(p.SetData(data.data(), 243));
    EXPECT_EQ(p.Length(), 247);

    // L = 200, then a 41-byte pack fits (L = 246) and a 42-byte one does not.
    CPackRmt q;
    q.InitCommand(0);
    ASSERT_TRUE(q.AddPack(PackOfLength(58)));
    ASSERT_TRUE(q.AddPack(PackOfLength(58)));
    ASSERT_TRUE(q.AddPack(PackOfLength(53)));
    ASSERT_TRUE(q.AddPack(PackOfLength(6)));
    ASSERT_EQ(q.Length(), 5 + 63 + 63 + 58 + 11);
    CPackRmt r = q;
    EXPECT_FALSE(q.AddPack(PackOfLength(42)));
    EXPECT_TRUE(r.AddPack(PackOfLength(41)));
    EXPECT_EQ(r.Length(), 246);

    // Acks: at most 15 in all and only while L stays <= 248.
    CPackRmt a;
    a.InitCommand(0);
    std::uint8_t idents[16] = {};
    EXPECT_FALSE(a.AddAcks(idents, 16));
    EXPECT_TRUE(a.AddAcks(idents, 15));
    EXPECT_FALSE(a.AddAcks(idents, 1));
    EXPECT_TRUE(r.AddAcks(idents, 2));
    EXPECT_FALSE(r.AddAcks(idents, 1));
}

TEST(PackRmt, PackLengthsOutsideWhatAFrameCarriesAreRefused)
{
    struct Row {
        int length;
        bool taken;
    } rows[] = {{4, false}, {5, true}, {58, true}, {59, false}, {63, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.length);
        CPackRmt p;
        EXPECT_EQ(p.InitPack(PackOfLength(row.length)), row.taken);
        EXPECT_EQ(p.Length(), row.taken ? 5 + 5 + row.length : 5);
    }
}

TEST(PackRmt, RecordRoundTripAndPriorityGranularity)
{
    struct Row {
        int kind;
        int readBack;
    } rows[] = {{255, 240}, {16, 16}, {8, 0}, {60, 48}, {1, 0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.kind);
        CPack pack = PackOfLength(18, row.kind, 0x1234);
        CPackRmt p;
        ASSERT_TRUE(p.InitPack(pack));
        EXPECT_EQ(p.Priority(), row.kind);
        const auto d = p.Data();
        ASSERT_EQ(d.size(), 23u);
        EXPECT_EQ(d[0], 0x04);
        EXPECT_EQ(GetU16(d.data() + 1), 0x1234u);
        EXPECT_EQ(d[3], row.kind >> 4);
        EXPECT_EQ(d[4], 19);
        p.Rewind();
        CPack out;
        ASSERT_TRUE(p.NextPack(out));
        EXPECT_EQ(out.m_Kind, row.readBack);
        EXPECT_EQ(out.m_Channel, 0x1234);
        EXPECT_TRUE(std::equal(out.Bytes().begin(), out.Bytes().end(), pack.Bytes().begin(), pack.Bytes().end()));
        EXPECT_FALSE(p.NextPack(out));
        EXPECT_EQ(out.Length(), 0);
    }
}

TEST(PackRmt, RecordKindAndFlagsAreCarried)
{
    CPack pack = PackOfLength(10);
    pack.m_RecordKind = 0xA;
    pack.m_RecordFlags = 0x5;
    CPackRmt p;
    ASSERT_TRUE(p.InitPack(pack));
    CPack out;
    p.Rewind();
    ASSERT_TRUE(p.NextPack(out));
    EXPECT_EQ(out.m_RecordKind, 0xA);
    EXPECT_EQ(out.m_RecordFlags, 0x5);
}

TEST(PackRmt, AckBytesNeverReadAsRecords)
{
    CPackRmt p;
    ASSERT_TRUE(p.InitPack(PackOfLength(10)));
    // Three ack bytes that would look like a record header and length.
    const std::uint8_t acks[3] = {0x04, 0x00, 0x06};
    ASSERT_TRUE(p.AddAcks(acks, 3));
    p.Rewind();
    CPack out;
    EXPECT_TRUE(p.NextPack(out));
    EXPECT_FALSE(p.NextPack(out));
    int count = 0;
    const std::uint8_t* a = p.GetAcks(count);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(a[2], 0x06);
}

// A const packet's records, read by its reader, are those NextPack reads, however far the
// packet's own cursor has gone; the cursor stays where it was.
TEST(PackRmt, RecordReaderReadsAConstPacketAsNextPackDoes)
{
    const std::uint8_t acks[2] = {0x04, 0x06};
    struct Row {
        const char* name;
        CPackRmt packet;
        std::size_t records;
    };
    Row rows[] = {{"two records", {}, 2},
                  {"record then acks", {}, 1},
                  {"ack carrier", {}, 0},
                  {"other command", {}, 0},
                  {"close", {}, 0}};
    rows[0].packet.InitCommand(0);
    ASSERT_TRUE(rows[0].packet.AddPack(PackOfLength(10, 16, 5)));
    ASSERT_TRUE(rows[0].packet.AddPack(PackOfLength(58, 255, 6)));
    ASSERT_TRUE(rows[1].packet.InitPack(PackOfLength(12)));
    ASSERT_TRUE(rows[1].packet.AddAcks(acks, 2));
    rows[2].packet.InitCommand(0);
    ASSERT_TRUE(rows[2].packet.AddAcks(acks, 2));
    rows[3].packet.InitCommand(9);
    const std::uint8_t data[6] = {0x04, 0x00, 0x00, 0x00, 0x06, 0x00};
    ASSERT_TRUE(rows[3].packet.SetData(data, 6));
    rows[4].packet.InitType(CPackRmt::kTypeClose);
    for (Row& row : rows) {
        SCOPED_TRACE(row.name);
        CPack pack;
        std::vector<CPack> expected;
        row.packet.Rewind();
        while (row.packet.NextPack(pack))
            expected.push_back(pack);
        ASSERT_EQ(expected.size(), row.records);
        const CPackRmt& packet = row.packet;
        const int cursor = packet.Cursor();
        for (int pass = 0; pass < 2; ++pass) {
            auto records = packet.Records();
            std::size_t n = 0;
            while (records.Next(pack)) {
                ASSERT_LT(n, expected.size());
                EXPECT_TRUE(std::ranges::equal(pack.Bytes(), expected[n].Bytes()));
                EXPECT_EQ(pack.m_Channel, expected[n].m_Channel);
                EXPECT_EQ(pack.m_Kind, expected[n].m_Kind);
                ++n;
            }
            EXPECT_EQ(n, expected.size());
            EXPECT_EQ(pack.Length(), 0) << "cleared at the end";
        }
        EXPECT_EQ(packet.Cursor(), cursor);
    }
}

TEST(PackRmt, MergeStopsAtTheFirstRecordThatDoesNotFit)
{
    CPackRmt head;
    head.InitCommand(0);
    ASSERT_TRUE(head.AddPack(PackOfLength(58, 8)));
    ASSERT_TRUE(head.AddPack(PackOfLength(58, 8)));
    ASSERT_TRUE(head.AddPack(PackOfLength(40, 8))); // L = 176
    CPackRmt other;
    other.InitCommand(0);
    ASSERT_TRUE(other.AddPack(PackOfLength(20, 16))); // fits: L = 201
    ASSERT_TRUE(other.AddPack(PackOfLength(50, 16))); // does not fit
    ASSERT_TRUE(other.AddPack(PackOfLength(6, 16)));  // alone it would fit
    EXPECT_TRUE(head.Merge(other));
    EXPECT_EQ(head.Length(), 176 + 25);
    EXPECT_EQ(head.Priority(), 8);
    other.Rewind();
    CPack out;
    ASSERT_TRUE(other.NextPack(out));
    EXPECT_EQ(out.Length(), 50);
    ASSERT_TRUE(other.NextPack(out));
    EXPECT_EQ(out.Length(), 6);
    EXPECT_FALSE(other.NextPack(out));

    // Nothing moves: the other packet is left as it was.
    const CPackRmt before = other;
    CPackRmt full = head;
    EXPECT_FALSE(full.Merge(other));
    EXPECT_TRUE(std::equal(other.Bytes().begin(), other.Bytes().end(), before.Bytes().begin(), before.Bytes().end()));
}

TEST(PackRmt, KeepOnClearTravelsWithTheRecords)
{
    CPackRmt head;
    ASSERT_TRUE(head.InitPack(PackOfLength(58, 8)));
    ASSERT_TRUE(head.AddPack(PackOfLength(58, 8)));
    ASSERT_TRUE(head.AddPack(PackOfLength(40, 8)));
    CPackRmt other;
    ASSERT_TRUE(other.InitPack(PackOfLength(20, 16)));
    ASSERT_TRUE(other.AddPack(PackOfLength(50, 16))); // stays behind
    other.SetKeepOnClear();
    const CPackRmt plain = head;
    ASSERT_TRUE(head.Merge(other));
    EXPECT_TRUE(head.KeepOnClear());
    EXPECT_TRUE(other.KeepOnClear());
    // A builder clears the mark, so a reused packet starts unmarked.
    CPackRmt marked = plain;
    marked.SetKeepOnClear();
    marked.InitCommand(0);
    EXPECT_FALSE(marked.KeepOnClear());
    // An unmarked packet merged into a marked one leaves it marked.
    CPackRmt owed;
    ASSERT_TRUE(owed.InitPack(PackOfLength(10)));
    owed.SetKeepOnClear();
    CPackRmt push;
    ASSERT_TRUE(push.InitPack(PackOfLength(10)));
    ASSERT_TRUE(owed.Merge(push));
    EXPECT_TRUE(owed.KeepOnClear());
}

TEST(PackRmt, MergeLeavesCommandsAndClosePacketsAlone)
{
    CPackRmt head;
    ASSERT_TRUE(head.InitPack(PackOfLength(10)));
    CPackRmt close;
    close.InitType(CPackRmt::kTypeClose);
    CPackRmt ask;
    ask.InitCommand(7);
    CPackRmt carrier;
    carrier.InitCommand(0);
    for (CPackRmt* other : {&close, &ask, &carrier}) {
        const CPackRmt before = *other;
        EXPECT_FALSE(head.Merge(*other));
        EXPECT_EQ(other->Type(), before.Type());
        EXPECT_EQ(other->Length(), before.Length());
    }
    EXPECT_FALSE(ask.Merge(head));
}

TEST(PackRmt, DataAndControlPackets)
{
    struct Row {
        const char* name;
        int command;
        int dataBytes;
        bool close;
        bool data;
        bool control;
    } rows[] = {
        {"command without data", 11, 0, false, true, false},
        {"pack packet", 0, 1, false, true, false},
        {"empty carrier", 0, 0, false, false, false},
        {"close", 0, 0, true, false, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CPackRmt p;
        if (row.close) {
            p.InitType(CPackRmt::kTypeClose);
        } else {
            p.InitCommand(row.command);
            if (row.dataBytes) {
                ASSERT_TRUE(p.InitPack(PackOfLength(10)));
            }
        }
        const std::uint8_t ack = 3;
        p.AddAcks(&ack, 1);
        EXPECT_EQ(p.IsDataPacket(), row.data);
        EXPECT_EQ(p.IsControl(), row.control);
    }
}

TEST(PackRmt, GetDataHonoursTheCapacity)
{
    CPackRmt p;
    p.InitCommand(2);
    const std::uint8_t d[4] = {1, 2, 3, 4};
    p.SetData(d, 4);
    std::uint8_t out[4];
    int n = -1;
    EXPECT_FALSE(p.GetData(out, n, 3));
    EXPECT_EQ(n, 0);
    EXPECT_TRUE(p.GetData(out, n, 4));
    EXPECT_EQ(n, 4);
    EXPECT_EQ(out[3], 4);
}

// Headers with a valid CRC but fields that do not fit: the bounds come first.
TEST(PackRmt, HeaderBoundsCheckedBeforeTheCrc)
{
    const CIdeaKey key = KeyOf("user", "pass");
    struct Row {
        const char* name;
        Bytes header; // bytes 0..; L taken from byte 0, CRC added at L
        int blocks;   // how many cipher blocks the datagram has
        bool valid;
    } rows[] = {
        {"type 1 header", {5, 0, 0, 1, 0}, 1, true},
        {"type 2 close", {4, 0, 0, 2}, 1, true},
        {"type 2 with ack nibble", {4, 0, 3, 2}, 1, true},
        {"type 1 with L 4", {4, 0, 0, 1}, 1, false},
        {"L below 4", {3, 0, 0}, 1, false},
        {"type 3", {5, 0, 0, 3, 0}, 1, false},
        {"type 0", {5, 0, 0, 0, 0}, 1, false},
        {"acks beyond the data", {6, 0, 15, 1, 0, 9}, 1, false},
        {"acks filling the data", {6, 0, 1, 1, 0, 9}, 1, true},
        {"L past the deciphered blocks", {14, 0, 0, 1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 1, false},
        {"L past 248", {249, 0, 0, 1, 0}, 32, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::array<std::uint8_t, CPackRmt::kBufferSize> clear{};
        std::copy(row.header.begin(), row.header.end(), clear.begin());
        const int l = clear[0];
        if (l + 2 <= CPackRmt::kBufferSize) {
            const std::uint16_t crc = Crc16(std::span<const std::uint8_t>(clear.data(), static_cast<std::size_t>(l)));
            clear[static_cast<std::size_t>(l)] = static_cast<std::uint8_t>(crc);
            clear[static_cast<std::size_t>(l) + 1] = static_cast<std::uint8_t>(crc >> 8);
        }
        Bytes wire(static_cast<std::size_t>(row.blocks) * 8);
        key.Encrypt(clear.data(), wire.data(), row.blocks);
        CPackRmt p;
        EXPECT_EQ(p.Decode(wire.data(), static_cast<int>(wire.size()), key), row.valid);
        if (row.valid) {
            EXPECT_LE(p.AckCount(), std::max(0, p.Length() - 5));
        }
    }
}

TEST(PackRmt, ShortDatagramsHoldNoPacket)
{
    const CIdeaKey key = KeyOf("", "");
    const Bytes seven(7, 0);
    CPackRmt p;
    EXPECT_FALSE(p.Decode(seven.data(), 6, key));
    EXPECT_FALSE(p.Decode(seven.data(), 7, key));
    EXPECT_EQ(p.Type(), 0);
    Bytes huge(300, 0);
    EXPECT_FALSE(p.Decode(huge.data(), 300, key));
}

// Every flipped bit of the enciphered part, a wrong key, a replayed block from another packet:
// the CRC (and the header bounds) refuse them all.
TEST(PackRmt, TamperedDatagramsAreRefused)
{
    const CIdeaKey key = KeyOf("user", "pass");
    CPackRmt p;
    ASSERT_TRUE(p.InitPack(PackOfLength(18)));
    p.SetIdent(7);
    p.SetClearFlag();
    FixedRandom random(0);
    const Bytes wire = EncodeOf(p, key, random);
    ASSERT_EQ(wire.size() % 8, 0u);
    CPackRmt back;
    ASSERT_TRUE(back.Decode(wire.data(), static_cast<int>(wire.size()), key));
    EXPECT_TRUE(back.ClearFlag());

    for (std::size_t bit = 0; bit < wire.size() * 8; ++bit) {
        Bytes bad = wire;
        bad[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
        ASSERT_FALSE(back.Decode(bad.data(), static_cast<int>(bad.size()), key)) << "bit " << bit;
    }
    EXPECT_FALSE(back.Decode(wire.data(), static_cast<int>(wire.size()), KeyOf("user", "pasS")));

    // A block of another packet spliced in, and two blocks swapped.
    CPackRmt q;
    ASSERT_TRUE(q.InitPack(PackOfLength(18, 60, 200)));
    const Bytes other = EncodeOf(q, key, random);
    Bytes spliced = wire;
    std::copy(other.begin() + 8, other.begin() + 16, spliced.begin() + 8);
    EXPECT_FALSE(back.Decode(spliced.data(), static_cast<int>(spliced.size()), key));
    Bytes swapped = wire;
    std::swap_ranges(swapped.begin() + 8, swapped.begin() + 16, swapped.begin() + 16);
    EXPECT_FALSE(back.Decode(swapped.data(), static_cast<int>(swapped.size()), key));
}

TEST(PackRmt, CommandNames)
{
    EXPECT_EQ(RmtCommandName(1), "AskSubnet");
    EXPECT_EQ(RmtCommandName(12), "ParamConfigAnswer");
    EXPECT_EQ(RmtCommandName(77), "Command 77");
}

} // namespace

#include "core/bus/pack_frame.h"

#include "core/bus/crc8.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes BytesOf(std::span<const std::uint8_t> span) { return Bytes(span.begin(), span.end()); }

// A pack of `length` sextets: header (255,15) -> (5,7), command 58, then a counting payload.
CPack MakePack(int length)
{
    Bytes bytes(static_cast<std::size_t>(length), 0);
    const Bytes header{0x3F, 0x3F, 0x01, 0x17, 0x00, 0x3A};
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = i < header.size() ? header[i] : static_cast<std::uint8_t>(i & 0x3F);
    CPack pack;
    EXPECT_TRUE(pack.Parse(bytes));
    return pack;
}

TEST(PackFrameBuild, ResetKeepsTheHeader)
{
    CPackFrame frame;
    frame.Init(8, 7, 16);
    ASSERT_TRUE(frame.AddPack(MakePack(7)));
    frame.SetChannel(4);
    frame.SetTimeStamp(std::chrono::system_clock::now());
    frame.Reset();
    EXPECT_EQ(frame.Length(), 1);
    EXPECT_EQ(BytesOf(frame.Bytes()), Bytes{0x87});
    EXPECT_EQ(frame.CheckByte(), FrameCheckByte(frame.Bytes()));
    EXPECT_EQ(frame.Kind(), 255);
    EXPECT_EQ(frame.Channel(), 0);
    EXPECT_EQ(frame.TimeStamp(), CPackFrame::TimePoint{});
    EXPECT_TRUE(frame.IsEmpty());
}

TEST(PackFrameBuild, InitGivesHeaderAndCheckByte)
{
    CPackFrame frame;
    frame.Init(0, 0, 32);
    EXPECT_EQ(BytesOf(frame.BytesWithCheck()), (Bytes{0x00, 0x00}));
    EXPECT_EQ(frame.Kind(), 32);
    EXPECT_EQ(frame.FirstPackOffset(), 1);
    EXPECT_FALSE(frame.HasIdent());
    EXPECT_EQ(frame.MarkCount(), 0);

    frame.Init(0x1F, 0x23, 8); // nibbles are masked
    EXPECT_EQ(BytesOf(frame.Bytes()), Bytes{0xF3});
    EXPECT_EQ(frame.GetSourceNibble(), 15);
    EXPECT_EQ(frame.GetDestinationNibble(), 3);
}

TEST(PackFrameBuild, SourceNibble)
{
    CPackFrame frame;
    frame.SetHeader(0xF, 0x3);
    EXPECT_EQ(frame.GetSourceNibble(), 15);
    ASSERT_TRUE(frame.AddPack(MakePack(7)));
    EXPECT_EQ(frame.GetSourceNibble(), 15);
    CPackFrame loaded;
    loaded.Load({});
    EXPECT_EQ(loaded.GetSourceNibble(), 0);
}

TEST(PackFrameBuild, PacksUntilFull)
{
    CPackFrame frame;
    frame.Init(0, 0, 16);
    const CPack pack = MakePack(7);
    for (int i = 0; i < 7; ++i)
        ASSERT_TRUE(frame.AddPack(pack)) << i;
    EXPECT_EQ(frame.Length(), 57);
    const CPackFrame before = frame;
    EXPECT_FALSE(frame.AddPack(pack));
    EXPECT_EQ(frame, before);
    EXPECT_EQ(frame.CheckByte(), FrameCheckByte(frame.Bytes()));
}

TEST(PackFrameBuild, PackBytesFollowTheirLengthByte)
{
    CPackFrame frame;
    frame.Init(0, 0, 16);
    CPack pack;
    ASSERT_TRUE(pack.BuildCommand(5, 7, 255, 15, 3, PackCommand::DeviceRequest, 0, {}, CPack::kNoTail));
    ASSERT_TRUE(frame.AddPack(pack));
    EXPECT_EQ(BytesOf(frame.Bytes()), (Bytes{0x00, 0x09, 0x3F, 0x3F, 0x01, 0x17, 0x00, 0x3A, 0x00, 0x30}));
    EXPECT_EQ(frame.CheckByte(), FrameCheckByte(frame.Bytes()));
}

// A receiver takes length bytes up to 59, so the frame never carries a pack it would refuse.
TEST(PackFrameBuild, OnlyPacksReceiversTake)
{
    struct Row {
        const char* name;
        int length;
        bool added;
    };
    const Row rows[] = {
        {"empty pack", 0, false},
        {"four bytes", 4, false},
        {"five bytes: length byte 6", 5, true},
        {"58 bytes: length byte 59", 58, true},
        {"59 bytes: length byte 60", 59, false},
        {"63 bytes", 63, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CPackFrame frame;
        frame.Init(0, 0, 16);
        frame.SetChannel(12);
        const CPack pack = MakePack(row.length);
        ASSERT_EQ(pack.Length(), row.length);
        EXPECT_EQ(CPackFrame::CanCarry(pack), row.added);
        EXPECT_EQ(frame.AddPack(pack), row.added);
        if (!row.added) {
            EXPECT_TRUE(frame.IsEmpty());
            continue;
        }
        // What the frame carries comes back whole, with the frame's kind and channel.
        CPackFrame received;
        received.Load(frame.Bytes(), 16);
        received.SetChannel(12);
        ASSERT_TRUE(received.IsValid());
        CPack back;
        auto packs = received.Packs();
        ASSERT_TRUE(packs.Next(back));
        EXPECT_EQ(BytesOf(back.Bytes()), BytesOf(pack.Bytes()));
        EXPECT_EQ(back.m_Kind, 16);
        EXPECT_EQ(back.m_Channel, 12);
        EXPECT_FALSE(packs.Next(back));
    }
}

// Whole bytes 0x80..0xFE (a short request's data byte, a received pack handed on) travel as
// they are; a byte 0x40..0x7F would be taken out as a mark at the receiver, and a byte 0xFF
// would end the frame on the serial line, so the frame refuses the pack and stays as it was.
TEST(PackFrameBuild, CarriesWholeBytesButNoMarkBytes)
{
    struct Row {
        const char* name;
        std::uint8_t byte;
        bool carried;
    };
    const Row rows[] = {{"0x3F", 0x3F, true},  {"0x40", 0x40, false}, {"0x41", 0x41, false},
                        {"0x7F", 0x7F, false}, {"0x80", 0x80, true},  {"0x85", 0x85, true},
                        {"0xC0", 0xC0, true},  {"0xFE", 0xFE, true},  {"0xFF", 0xFF, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CPack pack;
        const Bytes data{0x01, row.byte};
        ASSERT_TRUE(pack.BuildCommand(5, 7, 255, 15, 3, PackCommand::DeviceRequest, 0, data, CPack::kNoTail));
        EXPECT_EQ(CPackFrame::CanCarry(pack), row.carried);
        EXPECT_EQ(CPackFrame::HoldsMarkByte(pack), (row.byte & 0xC0) == 0x40);
        EXPECT_EQ(CPackFrame::HoldsSeparatorByte(pack), row.byte == 0xFF);
        CPackFrame frame;
        frame.Init(0, 7, 16);
        ASSERT_EQ(frame.AddPack(pack), row.carried);
        if (!row.carried) {
            EXPECT_TRUE(frame.IsEmpty());
            continue;
        }
        Bytes expected{0x07, static_cast<std::uint8_t>(pack.Length() + 1)};
        expected.insert(expected.end(), pack.Bytes().begin(), pack.Bytes().end());
        EXPECT_EQ(BytesOf(frame.Bytes()), expected);
        CPackFrame received;
        received.Load(frame.Bytes(), 255);
        ASSERT_TRUE(received.IsValid());
        CPack back;
        ASSERT_TRUE(received.Packs().Next(back));
        EXPECT_EQ(BytesOf(back.Bytes()), BytesOf(pack.Bytes()));
    }
}

TEST(PackFrameReceive, IdentMarksAndOnePack)
{
    const Bytes pack{0x3F, 0x3F, 0x01, 0x17, 0x00, 0x19, 0x00};
    Bytes wire{0x10, 0x85, 0x08};
    wire.insert(wire.end(), pack.begin(), pack.end());
    wire.push_back(0x41);
    wire.push_back(0x43);

    CPackFrame frame;
    frame.Load(wire, 255);
    EXPECT_TRUE(frame.HasIdent());
    EXPECT_EQ(frame.IdentValue(), 5);
    EXPECT_EQ(BytesOf(frame.Marks()), (Bytes{1, 3}));
    EXPECT_EQ(frame.Length(), 10);
    EXPECT_EQ(frame.FirstPackOffset(), 2);
    Bytes expected{0x10, 0x85, 0x08};
    expected.insert(expected.end(), pack.begin(), pack.end());
    EXPECT_EQ(BytesOf(frame.Bytes()), expected);
    EXPECT_EQ(frame.CheckByte(), FrameCheckByte(expected));
    EXPECT_EQ(frame.Kind(), 255);
    EXPECT_EQ(frame.TimeStamp(), CPackFrame::TimePoint{});

    ASSERT_TRUE(frame.IsValid());
    CPack out;
    auto packs = frame.Packs();
    ASSERT_TRUE(packs.Next(out));
    EXPECT_EQ(BytesOf(out.Bytes()), pack);
    EXPECT_EQ(out.m_Command, 25);
    EXPECT_EQ(out.m_SrcModule, 255);
    EXPECT_EQ(out.m_DstSlot, 7);
    EXPECT_FALSE(packs.Next(out));
    EXPECT_EQ(out, CPack{});
}

TEST(PackFrameReceive, SecondByteMarkIsNoIdent)
{
    CPackFrame frame;
    frame.Load(Bytes{0x00, 0x40});
    EXPECT_FALSE(frame.HasIdent());
    EXPECT_EQ(frame.FirstPackOffset(), 1);
    EXPECT_EQ(BytesOf(frame.Marks()), Bytes{0});
    EXPECT_EQ(frame.Length(), 1);
    EXPECT_TRUE(frame.IsValid());
}

TEST(PackFrameReceive, MarksAnywhereComeOut)
{
    // Two packs with marks before, between and inside them.
    CPackFrame built;
    built.Init(0, 5, 16);
    ASSERT_TRUE(built.AddPack(MakePack(7)));
    ASSERT_TRUE(built.AddPack(MakePack(9)));
    Bytes wire = BytesOf(built.Bytes());
    wire.insert(wire.begin() + 14, 0x7F);
    wire.insert(wire.begin() + 3, 0x42);
    wire.insert(wire.begin() + 1, 0x40);
    wire.push_back(0x55);

    CPackFrame frame;
    frame.Load(wire);
    EXPECT_EQ(BytesOf(frame.Marks()), (Bytes{0, 2, 0x3F, 0x15}));
    EXPECT_EQ(BytesOf(frame.Bytes()), BytesOf(built.Bytes()));
    EXPECT_EQ(frame.CheckByte(), built.CheckByte());
    ASSERT_TRUE(frame.IsValid());
    CPack pack;
    auto packs = frame.Packs();
    ASSERT_TRUE(packs.Next(pack));
    EXPECT_EQ(pack.Length(), 7);
    ASSERT_TRUE(packs.Next(pack));
    EXPECT_EQ(pack.Length(), 9);
    EXPECT_FALSE(packs.Next(pack));
}

TEST(PackFrameReceive, CutTo63Bytes)
{
    Bytes wire(70, 0x01);
    CPackFrame frame;
    frame.Load(wire);
    EXPECT_EQ(frame.Length(), 63);
    EXPECT_EQ(frame.CheckByte(), FrameCheckByte(Bytes(63, 0x01)));
}

TEST(PackFrameReceive, BadLengthBytes)
{
    struct Row {
        const char* name;
        Bytes wire;
        bool valid;
        int packs;
    };
    const Row rows[] = {
        {"length byte 5", {0x00, 0x05, 1, 2, 3, 4}, false, 0},
        {"length byte 60", {0x00, 60, 1, 2, 3, 4, 5, 6}, false, 0},
        {"length byte 0", {0x00, 0x00}, false, 0},
        {"running past the end", {0x00, 0x08, 1, 2, 3, 4, 5}, false, 0},
        {"one byte left over", {0x00, 0x06, 1, 2, 3, 4, 5, 0x06}, false, 1},
        {"second pack bad", {0x00, 0x06, 1, 2, 3, 4, 5, 0x05, 1, 2, 3, 4}, false, 1},
        {"header only", {0x00}, true, 0},
        {"ident only", {0x00, 0x80}, true, 0},
        {"nothing at all", {}, false, 0},
        {"two packs", {0x00, 0x06, 1, 2, 3, 4, 5, 0x06, 1, 2, 3, 4, 5}, true, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CPackFrame frame;
        frame.Load(row.wire);
        EXPECT_EQ(frame.IsValid(), row.valid);
        int packs = 0;
        CPack pack;
        auto reader = frame.Packs();
        while (reader.Next(pack))
            ++packs;
        EXPECT_EQ(packs, row.packs);
        EXPECT_EQ(pack, CPack{});
        const int cursor = reader.Offset();
        EXPECT_FALSE(reader.Next(pack));
        EXPECT_EQ(reader.Offset(), cursor);
    }
}

TEST(PackFrameCopy, AssignKeepsEveryField)
{
    CPackFrame built;
    built.Init(2, 6, 16);
    ASSERT_TRUE(built.AddPack(MakePack(7)));
    CPackFrame received;
    received.Load(built.Bytes(), 16);
    received.SetChannel(9);
    CPackFrame copy;
    copy.Assign(received);
    EXPECT_EQ(copy, received);
    CPack pack;
    ASSERT_TRUE(copy.Packs().Next(pack));
    EXPECT_EQ(pack.m_Channel, 9);
}

TEST(PackFrameBuild, DestinationNibbleRewrite)
{
    CPackFrame frame;
    frame.Init(6, 7, 16);
    ASSERT_TRUE(frame.AddPack(MakePack(7)));
    frame.SetDestinationNibble(3);
    EXPECT_EQ(frame.Bytes()[0], 0x63);
    EXPECT_EQ(frame.Length(), 9);
    EXPECT_EQ(frame.CheckByte(), FrameCheckByte(frame.Bytes()));
}

TEST(PackFrameBuild, LoadedEmptyFrameTakesNothing)
{
    CPackFrame frame;
    frame.Load({});
    EXPECT_EQ(frame.Length(), 0);
    EXPECT_FALSE(frame.IsValid());
    EXPECT_FALSE(frame.AddPack(MakePack(7)));
}

// One reader for every frame: what the split found when the frame was loaded (or what the
// builders made) decides where the packs start and whether they chain to the end; reading
// twice gives the same packs and leaves the frame as it was. A frame the split refused stays
// refused: after a mark at position 1 comes out, the byte behind it is no ident.
TEST(PackFrameRead, ReadingTwiceGivesTheSamePacksAndLeavesTheFrame)
{
    const Bytes pack7{0x3F, 0x3F, 0x01, 0x17, 0x00, 0x19, 0x00};
    const auto wire = [&](std::initializer_list<Bytes> parts) {
        Bytes out;
        for (const Bytes& part : parts)
            out.insert(out.end(), part.begin(), part.end());
        return out;
    };
    const Bytes lengthAndPack = wire({{0x08}, pack7});
    struct Row {
        const char* name;
        Bytes bytes;
        bool ident;
        int identValue;
        Bytes marks;
        bool valid;
        std::vector<int> packLengths;
    };
    const Row rows[] = {
        {"with an ident", wire({{0x10, 0x85}, lengthAndPack}), true, 5, {}, true, {7}},
        {"without an ident", wire({{0x10}, lengthAndPack, lengthAndPack}), false, 0, {}, true, {7, 7}},
        {"marks between packs",
         wire({{0x10, 0x81}, lengthAndPack, {0x42, 0x43}, lengthAndPack, {0x44}}),
         true,
         1,
         {2, 3, 4},
         true,
         {7, 7}},
        {"length byte 60 in the middle", wire({{0x10}, lengthAndPack, {60}, pack7}), false, 0, {}, false, {7}},
        {"length byte 5 in the middle", wire({{0x10}, lengthAndPack, {5, 1, 2, 3, 4}}), false, 0, {}, false, {7}},
        {"mark-only", {0x30, 0x45}, false, 0, {5}, true, {}},
        {"ident and mark only", {0x30, 0x86, 0x45}, true, 6, {5}, true, {}},
        {"header only", {0x30}, false, 0, {}, true, {}},
        {"empty", {}, false, 0, {}, false, {}},
        {"header, mark, 0x8B", {0x10, 0x45, 0x8B}, false, 0, {5}, false, {}},
        {"header, mark, ident-like byte, pack", wire({{0x10, 0x4C, 0x85}, lengthAndPack}), false, 0, {0x0C}, false, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CPackFrame frame;
        frame.Load(row.bytes, 255);
        const CPackFrame before = frame;
        EXPECT_EQ(frame.HasIdent(), row.ident);
        EXPECT_EQ(frame.IdentValue(), row.identValue);
        EXPECT_EQ(BytesOf(frame.Marks()), row.marks);
        EXPECT_EQ(frame.IsValid(), row.valid);
        const CPackFrame& shared = frame;
        std::vector<Bytes> first;
        std::vector<Bytes> second;
        CPack pack;
        auto one = shared.Packs();
        auto two = shared.Packs();
        while (one.Next(pack)) {
            first.push_back(BytesOf(pack.Bytes()));
            // A second reader in the middle of the first one's walk starts at the start.
            if (first.size() == 1 && two.Next(pack))
                second.push_back(BytesOf(pack.Bytes()));
        }
        while (two.Next(pack))
            second.push_back(BytesOf(pack.Bytes()));
        EXPECT_EQ(first, second);
        std::vector<int> lengths;
        for (const Bytes& b : first)
            lengths.push_back(static_cast<int>(b.size()));
        EXPECT_EQ(lengths, row.packLengths);
        // The reader's verdict is the split's: the packs chain to the end exactly when valid.
        EXPECT_EQ(one.Offset() == frame.Length(), row.valid);
        EXPECT_EQ(frame, before);
        // A copy reads as the frame does.
        const CPackFrame copy = frame;
        EXPECT_EQ(copy.IsValid(), row.valid);
        EXPECT_EQ(copy.FirstPackOffset(), frame.FirstPackOffset());
    }
}

} // namespace

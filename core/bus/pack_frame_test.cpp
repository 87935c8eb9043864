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
    EXPECT_EQ(frame.Cursor(), 0);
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
        ASSERT_TRUE(received.NextPack(back));
        EXPECT_EQ(BytesOf(back.Bytes()), BytesOf(pack.Bytes()));
        EXPECT_EQ(back.m_Kind, 16);
        EXPECT_EQ(back.m_Channel, 12);
        EXPECT_FALSE(received.NextPack(back));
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
        ASSERT_TRUE(received.NextPack(back));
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
    EXPECT_EQ(frame.Cursor(), 2);
    Bytes expected{0x10, 0x85, 0x08};
    expected.insert(expected.end(), pack.begin(), pack.end());
    EXPECT_EQ(BytesOf(frame.Bytes()), expected);
    EXPECT_EQ(frame.CheckByte(), FrameCheckByte(expected));
    EXPECT_EQ(frame.Kind(), 255);
    EXPECT_EQ(frame.TimeStamp(), CPackFrame::TimePoint{});

    ASSERT_TRUE(frame.IsValid());
    CPack out;
    ASSERT_TRUE(frame.NextPack(out));
    EXPECT_EQ(BytesOf(out.Bytes()), pack);
    EXPECT_EQ(out.m_Command, 25);
    EXPECT_EQ(out.m_SrcModule, 255);
    EXPECT_EQ(out.m_DstSlot, 7);
    EXPECT_FALSE(frame.NextPack(out));
    EXPECT_EQ(out, CPack{});
}

TEST(PackFrameReceive, SecondByteMarkIsNoIdent)
{
    CPackFrame frame;
    frame.Load(Bytes{0x00, 0x40});
    EXPECT_FALSE(frame.HasIdent());
    EXPECT_EQ(frame.Cursor(), 1);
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
    ASSERT_TRUE(frame.NextPack(pack));
    EXPECT_EQ(pack.Length(), 7);
    ASSERT_TRUE(frame.NextPack(pack));
    EXPECT_EQ(pack.Length(), 9);
    EXPECT_FALSE(frame.NextPack(pack));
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
        while (frame.NextPack(pack))
            ++packs;
        EXPECT_EQ(packs, row.packs);
        EXPECT_EQ(pack, CPack{});
        const int cursor = frame.Cursor();
        EXPECT_FALSE(frame.NextPack(pack));
        EXPECT_EQ(frame.Cursor(), cursor);
    }
}

TEST(PackFrameCopy, AssignRestartsTheCursor)
{
    CPackFrame built;
    built.Init(2, 6, 16);
    ASSERT_TRUE(built.AddPack(MakePack(7)));
    CPackFrame received;
    received.Load(built.Bytes(), 16);
    received.SetChannel(9);
    CPack pack;
    ASSERT_TRUE(received.NextPack(pack));
    ASSERT_GT(received.Cursor(), 1);

    CPackFrame copy;
    copy.Assign(received);
    EXPECT_EQ(copy.Cursor(), 0);
    EXPECT_EQ(BytesOf(copy.BytesWithCheck()), BytesOf(received.BytesWithCheck()));
    EXPECT_EQ(copy.Kind(), 16);
    EXPECT_EQ(copy.Channel(), 9);
    copy.SplitMarks();
    ASSERT_TRUE(copy.NextPack(pack));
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

// A frame the receive check refused stays refused however often it is split: after a mark
// at position 1 comes out, the byte behind it is no ident.
TEST(PackFrameReceive, LoadedFrameIsNeverSplitAgain)
{
    const Bytes wire{0x10, 0x4C, 0x85, 0x08, 0x3F, 0x3F, 0x01, 0x17, 0x00, 0x19, 0x00};
    CPackFrame frame;
    frame.Load(wire, 255);
    EXPECT_FALSE(frame.HasIdent());
    EXPECT_EQ(BytesOf(frame.Marks()), (Bytes{0x0C}));
    EXPECT_FALSE(frame.IsValid());

    frame.SplitMarks();
    EXPECT_FALSE(frame.HasIdent());
    EXPECT_EQ(frame.Cursor(), 1);
    EXPECT_FALSE(frame.IsValid());
    CPack pack;
    EXPECT_FALSE(frame.NextPack(pack));

    // A copy is split already too; a valid frame with an ident reads from after it again.
    CPackFrame copy;
    copy.Assign(frame);
    copy.SplitMarks();
    EXPECT_FALSE(copy.IsValid());
    const Bytes good{0x10, 0x85, 0x08, 0x3F, 0x3F, 0x01, 0x17, 0x00, 0x19, 0x00, 0x41};
    frame.Load(good, 255);
    ASSERT_TRUE(frame.IsValid());
    ASSERT_TRUE(frame.NextPack(pack));
    frame.SplitMarks();
    EXPECT_EQ(frame.Cursor(), 2);
    EXPECT_EQ(frame.IdentValue(), 5);
    EXPECT_EQ(BytesOf(frame.Marks()), (Bytes{1}));
    EXPECT_TRUE(frame.NextPack(pack));
}

} // namespace

#include "peers/sim_devices.h"

#include <gtest/gtest.h>

#include <random>

using namespace peers;

namespace {

using Bytes = std::vector<std::uint8_t>;

const DeviceKey kUnit{5, 1, 2, 3};
const DeviceKey kNode{5, 1, 3, kNodeAddress};
constexpr int kOwnModule = 255;
constexpr int kOwnSlot = 15;

// Requests as the service tools build them, from the own address (255, 15).
CPack DeviceRequest(const DeviceKey& unit, int subCommand, const Bytes& data = {})
{
    CPack p;
    EXPECT_TRUE(p.BuildCommand(unit.module, unit.slot, kOwnModule, kOwnSlot, unit.address, PackCommand::DeviceRequest,
                               subCommand, data));
    return p;
}

CPack WordRead(const DeviceKey& unit, int word)
{
    return DeviceRequest(unit, 15, {static_cast<std::uint8_t>(word), 0, 0, 0});
}

CPack ByteWrite(const DeviceKey& unit, int address, int value)
{
    return DeviceRequest(unit, 15,
                         {static_cast<std::uint8_t>(address & 0x3F),
                          static_cast<std::uint8_t>(((address >> 6) & 1) | 0x02 | (((address >> 7) & 0x0F) << 2)),
                          static_cast<std::uint8_t>(0x08 | ((value & 3) << 4)),
                          static_cast<std::uint8_t>((value >> 2) & 0x3F)});
}

CPack Short(const DeviceKey& node, int command)
{
    CPack p;
    p.BuildShort(node.module, node.slot, kOwnModule, kOwnSlot, static_cast<PackCommand>(command), 0);
    return p;
}

CPack Memory(const DeviceKey& node, bool write, int address, int count, const Bytes& data = {})
{
    CPack p;
    EXPECT_TRUE(p.BuildMemoryRequest(node.module, node.slot, kOwnModule, kOwnSlot, write, address, count, data));
    return p;
}

CPackFrame FrameOf(std::initializer_list<CPack> packs)
{
    CPackFrame f;
    f.Init(0, 0, 16);
    for (const CPack& p : packs)
        EXPECT_TRUE(f.AddPack(p));
    return f;
}

// The bus's answers to one frame, as packs received by the program.
std::vector<Emission> Ask(SimBus& bus, std::initializer_list<CPack> packs, std::vector<DeviceEvent>* events = nullptr)
{
    std::vector<Emission> emissions;
    std::vector<DeviceEvent> local;
    bus.Process(5, FrameOf(packs), emissions, events ? *events : local);
    for (Emission& e : emissions) {
        // Every answer must travel in a frame and come out of it unchanged.
        CPackFrame f;
        f.Init(e.pack.m_SrcSlot, e.pack.m_DstSlot, 255);
        EXPECT_TRUE(f.AddPack(e.pack));
        CPackFrame received;
        received.Load(f.Bytes());
        EXPECT_TRUE(received.IsValid());
        CPack back;
        auto reader = received.Packs();
        EXPECT_TRUE(reader.Next(back));
        EXPECT_EQ(Bytes(back.Bytes().begin(), back.Bytes().end()), Bytes(e.pack.Bytes().begin(), e.pack.Bytes().end()));
        e.pack = back;
    }
    return emissions;
}

std::array<std::uint8_t, 64> RandomImage(unsigned seed)
{
    std::mt19937 random(seed);
    std::array<std::uint8_t, 64> image{};
    for (auto& b : image)
        b = static_cast<std::uint8_t>(random());
    return image;
}

TEST(SimLiftUnit, IdentifyAnswersTypeFlagsNvramBitAndSubtype)
{
    SimBus bus;
    LiftUnitConfig unit;
    unit.type = 12;
    unit.subtype = 4;
    unit.flags = 2;
    unit.iap = true;
    bus.AddLiftUnit(kUnit, unit);
    const auto answers = Ask(bus, {DeviceRequest(kUnit, 0)});
    ASSERT_EQ(answers.size(), 1u);
    const CPack& a = answers[0].pack;
    EXPECT_EQ(answers[0].delay, platform::Duration{});
    EXPECT_EQ(a.m_Command, 26);
    EXPECT_EQ(a.m_SubCommand, 0);
    EXPECT_EQ(a.m_Address, 3);
    EXPECT_EQ(a.m_SrcModule, 1);
    EXPECT_EQ(a.m_SrcSlot, 2);
    EXPECT_EQ(a.m_DstModule, kOwnModule);
    EXPECT_EQ(a.m_DstSlot, kOwnSlot);
    EXPECT_TRUE(a.IsConfirmed());
    EXPECT_EQ(a.GetByte(2), 12);
    EXPECT_EQ((a.GetByte(3) >> 2) & 3, 2);
    EXPECT_NE(a.GetByte(4) & 0x08, 0); // NVRAM access
    EXPECT_NE(a.GetByte(4) & 0x10, 0); // firmware loading
    EXPECT_EQ(a.GetByte(5), 4);
    EXPECT_EQ(a.Length(), 14);
    EXPECT_EQ(a.GetByte(6), 0); // trailer 00 00
    EXPECT_EQ(a.GetByte(7), 0);
}

TEST(SimLiftUnit, WordReadsGiveTheImageAndStayConfirmed)
{
    SimBus bus;
    LiftUnitConfig unit;
    unit.nvram = RandomImage(7);
    unit.nvram[62] = 0xFF; // word 31 = 0xFFxx: its top data sextet has bit 0x20 set
    unit.nvram[63] = 0xFF;
    bus.AddLiftUnit(kUnit, unit);
    for (int w = 0; w < 32; ++w) {
        SCOPED_TRACE(w);
        const auto answers = Ask(bus, {WordRead(kUnit, w)});
        ASSERT_EQ(answers.size(), 1u);
        const CPack& a = answers[0].pack;
        EXPECT_TRUE(a.IsConfirmed());
        int address = -1;
        std::uint16_t value = 0;
        std::uint8_t kind = 9;
        ASSERT_TRUE(a.GetWordReply(address, value, kind));
        EXPECT_EQ(address, w);
        EXPECT_EQ(kind, 1);
        const std::size_t i = static_cast<std::size_t>(2 * w);
        EXPECT_EQ(value, unit.nvram[i] | (unit.nvram[i + 1] << 8));
    }
}

TEST(SimLiftUnit, ByteWritesChangeTheImageAndAnswerAsWrites)
{
    SimBus bus;
    bus.AddLiftUnit(kUnit, LiftUnitConfig{});
    const auto wanted = RandomImage(11);
    for (int j = 0; j < 64; ++j) {
        SCOPED_TRACE(j);
        const auto answers = Ask(bus, {ByteWrite(kUnit, j, wanted[static_cast<std::size_t>(j)])});
        ASSERT_EQ(answers.size(), 1u);
        int address = -1;
        std::uint16_t value = 0;
        std::uint8_t kind = 9;
        ASSERT_TRUE(answers[0].pack.IsConfirmed());
        ASSERT_TRUE(answers[0].pack.GetWordReply(address, value, kind));
        EXPECT_EQ(kind, 0);
        EXPECT_EQ(address, j);
        EXPECT_EQ(value, wanted[static_cast<std::size_t>(j)]);
    }
    LiftUnitConfig after;
    ASSERT_TRUE(bus.FindLiftUnit(kUnit, after));
    EXPECT_EQ(after.nvram, wanted);
}

TEST(SimLiftUnit, RefusalsEndWithTheRefusedTrailerAndChangeNothing)
{
    LiftUnitConfig noAccess;
    noAccess.nvramAccess = false;
    CPack shortAccess = DeviceRequest(kUnit, 15, {1, 0});
    struct Row {
        const char* name;
        LiftUnitConfig unit;
        CPack request;
        DeviceFaultAction* fault;
    };
    DeviceFaultAction refuse = DeviceFaultAction::Refuse;
    const Row rows[] = {
        {"word past the image", LiftUnitConfig{}, WordRead(kUnit, 32), nullptr},
        {"byte past the image", LiftUnitConfig{}, ByteWrite(kUnit, 64, 1), nullptr},
        {"no NVRAM access", noAccess, WordRead(kUnit, 0), nullptr},
        {"no NVRAM access for writes", noAccess, ByteWrite(kUnit, 0, 1), nullptr},
        {"access without its four sextets", LiftUnitConfig{}, shortAccess, nullptr},
        {"scripted refusal", LiftUnitConfig{}, ByteWrite(kUnit, 5, 9), &refuse},
        {"scripted refusal of the identification", LiftUnitConfig{}, DeviceRequest(kUnit, 0), &refuse},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SimBus bus;
        bus.AddLiftUnit(kUnit, row.unit);
        if (row.fault != nullptr) {
            DeviceFault f;
            f.device = kUnit;
            f.action = *row.fault;
            bus.AddFault(f);
        }
        const auto answers = Ask(bus, {row.request});
        ASSERT_EQ(answers.size(), 1u);
        const CPack& a = answers[0].pack;
        EXPECT_EQ(a.m_Command, 26);
        EXPECT_FALSE(a.IsConfirmed());
        EXPECT_EQ(a.Length(), 10);
        EXPECT_EQ(a.GetByte(3), 0x20);
        LiftUnitConfig after;
        ASSERT_TRUE(bus.FindLiftUnit(kUnit, after));
        EXPECT_EQ(after.nvram, row.unit.nvram);
    }
}

TEST(SimLinkController, NodeInformationNamesKindAndVersion)
{
    SimBus bus;
    LinkControllerConfig c;
    c.nodeKind = 51;
    c.info = {2, 7, 1, 0};
    c.adminModule = 9;
    c.adminSlot = 4;
    bus.AddLinkController(kNode, c);
    const auto answers = Ask(bus, {Short(kNode, 40)});
    ASSERT_EQ(answers.size(), 1u);
    const CPack& a = answers[0].pack;
    EXPECT_EQ(a.m_Command, 8);
    EXPECT_EQ(a.m_SrcModule, 1);
    EXPECT_EQ(a.m_SrcSlot, 3);
    EXPECT_EQ(a.GetByte(2), 51);
    EXPECT_EQ(a.GetByte(3), 2);
    EXPECT_EQ(a.GetByte(4), 7);
    EXPECT_EQ(a.GetByte(5), 1);
    EXPECT_EQ(a.GetByte(6), 0);
    const PairValue admin = UnpackPair(a.GetByte(0), a.GetByte(1));
    EXPECT_EQ(admin.value, 9);
    EXPECT_EQ(admin.nibble, 4);
}

TEST(SimLinkController, BlockReadsGiveTheMemory)
{
    SimBus bus;
    LinkControllerConfig c;
    std::mt19937 random(3);
    for (auto& b : c.memory)
        b = static_cast<std::uint8_t>(random());
    bus.AddLinkController(kNode, c);
    for (int offset = 0; offset < 2048; offset += 32) {
        SCOPED_TRACE(offset);
        const auto answers = Ask(bus, {Memory(kNode, false, offset, 32)});
        ASSERT_EQ(answers.size(), 1u);
        int address = -1, count = -1;
        std::array<std::uint8_t, 32> block{};
        EXPECT_EQ(answers[0].pack.GetMemoryData(address, count, block), 0);
        EXPECT_EQ(address, offset);
        EXPECT_EQ(count, 32);
        EXPECT_TRUE(std::equal(block.begin(), block.end(), c.memory.begin() + offset));
    }
}

TEST(SimLinkController, BlockWritesChangeTheMemoryAndRestartsAreCounted)
{
    SimBus bus;
    bus.AddLinkController(kNode, LinkControllerConfig{});
    Bytes data(32);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(0xA0 + i);
    data.resize(33, 0); // the builder reads whole groups of three
    std::vector<DeviceEvent> events;
    const auto answers = Ask(bus, {Memory(kNode, true, 1632, 32, data)}, &events);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_TRUE(Ask(bus, {Short(kNode, 39)}, &events).empty()); // a restart is not answered
    int address = -1, count = -1;
    std::uint8_t none[1];
    EXPECT_EQ(answers[0].pack.GetMemoryData(address, count, std::span<std::uint8_t>(none, 0)), 0);
    EXPECT_EQ(address, 1632);
    EXPECT_EQ(count, 32);
    LinkControllerConfig after;
    ASSERT_TRUE(bus.FindLinkController(kNode, after));
    EXPECT_TRUE(std::equal(after.memory.begin() + 1632, after.memory.begin() + 1664, data.begin()));
    EXPECT_EQ(after.memory[1631], 0);
    EXPECT_EQ(bus.Restarts(kNode), 1);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].request, RequestKind::BlockWrite);
    EXPECT_EQ(events[0].at, 1632);
    EXPECT_EQ(events[1].outcome, "restarted");
}

TEST(SimLinkController, BlocksOutsideTheMemoryAnswerAnErrorStatus)
{
    SimBus bus;
    bus.AddLinkController(kNode, LinkControllerConfig{});
    for (const CPack& request :
         {Memory(kNode, false, 2032, 32), Memory(kNode, false, 0, 40), Memory(kNode, true, 2040, 9, Bytes(9, 1))}) {
        const auto answers = Ask(bus, {request});
        ASSERT_EQ(answers.size(), 1u);
        int address = 0, count = 0;
        std::uint8_t none[1];
        EXPECT_EQ(answers[0].pack.GetMemoryData(address, count, std::span<std::uint8_t>(none, 0)), 1);
    }
}

TEST(SimBusFaults, SkipAndCountChooseTheRequestsAFaultActsOn)
{
    SimBus bus;
    bus.AddLiftUnit(kUnit, LiftUnitConfig{});
    DeviceFault f;
    f.device = kUnit;
    f.request = RequestKind::WordRead;
    f.at = 8;
    f.skip = 1;
    f.count = 2;
    f.action = DeviceFaultAction::NoAnswer;
    bus.AddFault(f);
    std::vector<std::size_t> answered;
    for (int i = 0; i < 4; ++i)
        answered.push_back(Ask(bus, {WordRead(kUnit, 8)}).size());
    EXPECT_EQ(answered, (std::vector<std::size_t>{1, 0, 0, 1}));
    EXPECT_EQ(Ask(bus, {WordRead(kUnit, 9)}).size(), 1u); // another word is not matched
}

TEST(SimBusFaults, LateAnswersAndBusyThenReady)
{
    SimBus bus;
    bus.AddLiftUnit(kUnit, LiftUnitConfig{});
    DeviceFault late;
    late.device = kUnit;
    late.request = RequestKind::Identify;
    late.action = DeviceFaultAction::LateAnswer;
    late.delay = std::chrono::milliseconds(700);
    bus.AddFault(late);
    DeviceFault busy;
    busy.device = kUnit;
    busy.request = RequestKind::WordRead;
    busy.action = DeviceFaultAction::BusyThenReady;
    busy.delay = std::chrono::milliseconds(300);
    bus.AddFault(busy);

    auto answers = Ask(bus, {DeviceRequest(kUnit, 0)});
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].delay, std::chrono::milliseconds(700));
    EXPECT_EQ(answers[0].pack.m_Command, 26);

    answers = Ask(bus, {WordRead(kUnit, 0)});
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0].delay, platform::Duration{});
    EXPECT_EQ(answers[0].pack.m_Command, 31);
    EXPECT_EQ(answers[0].pack.m_NoticeKind, 1);
    EXPECT_EQ(answers[0].pack.m_NoticeValue, 1);
    EXPECT_EQ(answers[0].pack.m_SrcModule, 1);
    EXPECT_EQ(answers[0].pack.m_SrcSlot, 2);
    EXPECT_EQ(answers[1].delay, std::chrono::milliseconds(300));
    EXPECT_EQ(answers[1].pack.m_NoticeKind, 1);
    EXPECT_EQ(answers[1].pack.m_NoticeValue, 2);
    // Once ready, the unit answers.
    answers = Ask(bus, {WordRead(kUnit, 0)});
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].pack.m_Command, 26);
}

TEST(SimBus, UnknownDevicesAndBadFramesAnswerNothing)
{
    SimBus bus;
    bus.AddLiftUnit(kUnit, LiftUnitConfig{});
    std::vector<DeviceEvent> events;
    EXPECT_TRUE(Ask(bus, {DeviceRequest({5, 1, 2, 4}, 0), Short({5, 1, 2, kNodeAddress}, 40)}, &events).empty());
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].outcome, "no device");
    EXPECT_EQ(events[1].outcome, "no device");

    // The same unit on another channel is another unit.
    std::vector<Emission> emissions;
    events.clear();
    bus.Process(6, FrameOf({DeviceRequest(kUnit, 0)}), emissions, events);
    EXPECT_TRUE(emissions.empty());

    CPackFrame broken;
    const std::uint8_t bytes[] = {0x00, 0x05, 0x3F, 0x3F, 0x00, 0x12};
    broken.Load(bytes);
    events.clear();
    bus.Process(5, broken, emissions, events);
    EXPECT_TRUE(emissions.empty());
    ASSERT_EQ(events.size(), 1u);
    EXPECT_NE(events[0].outcome.find("does not split"), std::string::npos);
}

// A received frame is read once: its bytes after the marks came out are not loaded again.
TEST(SimBus, LoadedFrameIsNotLoadedAgain)
{
    SimBus bus;
    bus.AddLiftUnit(kUnit, LiftUnitConfig{});
    const CPackFrame request = FrameOf({DeviceRequest(kUnit, 0)});
    ASSERT_FALSE(Ask(bus, {DeviceRequest(kUnit, 0)}).empty());

    // Mark 0 then 0x86: once the mark is out, 0x86 sits at position 1 and would read as an
    // ident, but as received it is a length byte past the end.
    Bytes bytes{request.Bytes()[0], 0x40, 0x86};
    bytes.insert(bytes.end(), request.Bytes().begin() + 1, request.Bytes().end());
    CPackFrame received;
    received.Load(bytes);
    ASSERT_FALSE(received.IsValid());

    std::vector<Emission> emissions;
    std::vector<DeviceEvent> events;
    bus.Process(5, received, emissions, events);
    EXPECT_TRUE(emissions.empty());
    ASSERT_EQ(events.size(), 1u);
    EXPECT_NE(events[0].outcome.find("does not split"), std::string::npos);
}

} // namespace

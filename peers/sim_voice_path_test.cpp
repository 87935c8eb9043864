#include "core/bus/self_test_pack.h"
#include "peers/sim_devices.h"

#include <gtest/gtest.h>

using namespace peers;

namespace {

using Bytes = std::vector<std::uint8_t>;

const DeviceKey kUnit{1, 5, 7, 3};

struct Answer {
    std::vector<CPack> packs;
    DeviceEvent event;
};

// One self-test request from the own address (255, 15) to the unit, and what the bus answers.
Answer Ask(SimBus& bus, int op, Bytes data = {})
{
    CPack request;
    EXPECT_TRUE(BuildSelfTestPack(request, kUnit.module, kUnit.slot, 255, 15, kUnit.address, op, data));
    CPackFrame frame;
    frame.Init(0, 0, 8);
    EXPECT_TRUE(frame.AddPack(request));
    std::vector<Emission> emissions;
    std::vector<DeviceEvent> events;
    bus.Process(kUnit.channel, frame, emissions, events);
    Answer a;
    for (const Emission& e : emissions)
        a.packs.push_back(e.pack);
    if (!events.empty())
        a.event = events[0];
    return a;
}

Bytes Values(const CPack& reply)
{
    Bytes bytes(33);
    reply.GetPayloadBytes(bytes);
    return Bytes(bytes.begin(), bytes.begin() + 5);
}

LiftUnitConfig SelfTestUnit()
{
    LiftUnitConfig unit;
    unit.type = 11;
    unit.selfTest.supported = true;
    unit.selfTest.measured = 75;
    unit.selfTest.average = 70;
    unit.selfTest.attempts = unit.selfTest.attemptsLeft = 3;
    unit.selfTest.measureResult = 30;
    unit.nvram[10] = 40;
    return unit;
}

TEST(SimSelfTest, AnswersAvailabilityValuesAndMeasurements)
{
    SimBus bus;
    bus.AddLiftUnit(kUnit, SelfTestUnit());

    Answer query = Ask(bus, 63);
    ASSERT_EQ(query.packs.size(), 1u);
    EXPECT_EQ(Bytes(query.packs[0].Bytes().begin(), query.packs[0].Bytes().end()),
              (Bytes{0x01, 0x17, 0x3F, 0x3F, 0x00, 0x1A, 0x20, 0x32, 0x3F, 0x00, 0x10, 0x00, 0x00, 0x00}));
    EXPECT_EQ(query.event.request, RequestKind::SelfTest);
    EXPECT_EQ(query.event.at, 63);

    Answer values = Ask(bus, 8);
    ASSERT_EQ(values.packs.size(), 1u);
    EXPECT_EQ(values.packs[0].Length(), 54);
    EXPECT_TRUE(values.packs[0].IsConfirmed());
    EXPECT_EQ(Values(values.packs[0]), (Bytes{8, 40, 75, 70, 3}));

    // A measurement below the criterion takes an attempt; one at or above it restores them.
    Answer measured = Ask(bus, 8, {1});
    EXPECT_EQ(measured.event.outcome, "measured");
    EXPECT_EQ(Values(measured.packs[0]), (Bytes{8, 40, 30, 50, 2}));
    LiftUnitConfig now;
    ASSERT_TRUE(bus.FindLiftUnit(kUnit, now));
    now.selfTest.measureResult = 90;
    bus.AddLiftUnit(kUnit, now);
    EXPECT_EQ(Values(Ask(bus, 8, {1}).packs[0]), (Bytes{8, 40, 90, 70, 3}));
}

TEST(SimSelfTest, UnsupportedRefusedAndUnavailable)
{
    struct Row {
        const char* name;
        bool supported;
        bool available;
        bool refuseFault;
        bool refused;
        std::uint8_t availability;
    };
    const Row rows[] = {
        {"not supported", false, true, false, true, 0},
        {"refusal fault", true, true, true, true, 0},
        {"not available", true, false, false, false, 0x00},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SimBus bus;
        LiftUnitConfig unit = SelfTestUnit();
        unit.selfTest.supported = row.supported;
        unit.selfTest.available = row.available;
        bus.AddLiftUnit(kUnit, unit);
        if (row.refuseFault) {
            DeviceFault fault;
            fault.device = kUnit;
            fault.request = RequestKind::SelfTest;
            fault.at = 63;
            fault.action = DeviceFaultAction::Refuse;
            bus.AddFault(fault);
        }
        Answer a = Ask(bus, 63);
        ASSERT_EQ(a.packs.size(), 1u);
        EXPECT_EQ(a.packs[0].IsConfirmed(), !row.refused);
        if (!row.refused) {
            EXPECT_EQ(a.packs[0].GetByte(4), row.availability);
        }
    }
}

TEST(SimSelfTest, IdentifyCarriesTheSelfTestBit)
{
    SimBus bus;
    bus.AddLiftUnit(kUnit, SelfTestUnit());
    CPack identify;
    ASSERT_TRUE(
        identify.BuildCommand(kUnit.module, kUnit.slot, 255, 15, kUnit.address, PackCommand::DeviceRequest, 0, {}));
    CPackFrame frame;
    frame.Init(0, 0, 8);
    frame.AddPack(identify);
    std::vector<Emission> emissions;
    std::vector<DeviceEvent> events;
    bus.Process(kUnit.channel, frame, emissions, events);
    ASSERT_EQ(emissions.size(), 1u);
    EXPECT_EQ(emissions[0].pack.GetByte(2), 11);
    EXPECT_EQ(emissions[0].pack.GetByte(4), 0x08 | 0x04);
}

} // namespace

#include "pocketa/model/testsupport/model_test_support.h"

#include <gtest/gtest.h>

using namespace test;

namespace {

constexpr int kNoLinkExtra = 0x2000; // special bit 11: flag 41
constexpr int kNoInfoExtra = 0x1000; // special bit 10: flag 40

int CountRequests(const std::vector<SentPack>& sent, int command, int sub, int kind = -1)
{
    int n = 0;
    for (const SentPack& s : sent)
        if (s.pack.m_Command == command && s.pack.m_SubCommand == sub && (kind < 0 || s.kind == kind))
            ++n;
    return n;
}

} // namespace

TEST(LiftModel, BuildsUnitsOfKinds70And80WithValidKeys)
{
    Network net;
    EXPECT_NE(net.model.FindDevice(5, 3, 2, 7), nullptr);
    EXPECT_NE(net.model.FindDevice(5, 3, 2, 9), nullptr);
    EXPECT_NE(net.model.FindDevice(6, 1, 0, 1), nullptr) << "units below hidden containers are polled";
    LiftCounters counters = net.model.CountLifts();
    EXPECT_EQ(counters.total, 3) << "the invalid key adds no device";
    CPult* pult = net.model.FindSubnet(5);
    ASSERT_NE(pult, nullptr);
    EXPECT_FALSE(pult->m_Routing);
    EXPECT_EQ(pult->m_OwnModule, 255);
    EXPECT_EQ(pult->m_OwnSlot, 15);
    EXPECT_EQ(net.Par().Node()->m_Name, "Лифт 1");
    EXPECT_FALSE(net.Lift().m_StateTime.has_value());
}

TEST(LiftModel, SlotStatusAndProbeAnswers)
{
    Network net;
    CPocketaSlot* slot = net.model.FindSlot(5, 3, 2);
    ASSERT_NE(slot, nullptr);
    net.model.ApplyPack(Received(SlotPack(24, {0, 0, 0, 0x02})));
    EXPECT_TRUE(slot->m_Answered);
    EXPECT_TRUE(slot->m_TakesSubscriptions);
    net.model.ApplyPack(Received(SlotPack(24, {0, 0, 0})));
    EXPECT_FALSE(slot->m_TakesSubscriptions) << "a pack shorter than 10 is not capable";

    // Data bytes 2..5 of the probe answer: kind, flags, -, subtype; last byte confirms.
    net.model.ApplyPack(Received(UnitPack(26, 0, {11, 0x0C, 0, 4, 0, 0})));
    EXPECT_EQ(net.Lift().m_Type, 11);
    EXPECT_EQ(net.Lift().m_SubType, 4);
    EXPECT_EQ(net.Lift().m_Flags, CPocketaDev::kFlagMecs | CPocketaDev::kFlagRmem);
    net.model.ApplyPack(Received(UnitPack(26, 0, {11, 0x04, 0, 4, 0, 0})));
    EXPECT_EQ(net.Lift().m_Flags, CPocketaDev::kFlagMecs);

    // A refused answer (last byte with 0x20) changes nothing.
    net.model.ApplyPack(Received(UnitPack(26, 0, {8, 0x08, 0, 1, 0, 0x20})));
    EXPECT_EQ(net.Lift().m_Type, 11);
    EXPECT_EQ(net.Lift().m_Flags, CPocketaDev::kFlagMecs);
}

TEST(LiftModel, StateClearsNoDataAndServiceKeyIsAskedWithRetries)
{
    Network net;
    net.Lift().m_Type = 4;
    EXPECT_TRUE(net.model.ApplyPack(Received(StatePack({SF_SERVICE_KEY}))).changed);
    EXPECT_FALSE(net.Lift().m_Unit.identPending);
    auto sent = net.model.Take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].pack.m_Command, 58);
    EXPECT_EQ(sent[0].pack.m_SubCommand, 6);
    EXPECT_EQ(sent[0].kind, 16);
    EXPECT_EQ(net.Lift().m_Unit.stationRetries, 2);

    // Answers with key 0 and no station data ask again at most twice, with kind 8.
    for (int i = 0; i < 4; ++i)
        net.model.ApplyPack(Received(UnitPack(26, 6, {0, 0, 0, 0})));
    sent = net.model.Take();
    EXPECT_EQ(CountRequests(sent, 58, 6, 8), 2);
    EXPECT_EQ(sent.size(), 2u);

    // A key number: kept; 0xFFFF ends the retries.
    net.Lift().m_Unit.stationRetries = 2;
    net.model.ApplyPack(Received(UnitPack(26, 6, {5, 0, 0, 0})));
    EXPECT_EQ(net.Lift().m_Unit.station.code, 5);
    net.model.ApplyPack(Received(UnitPack(26, 6, {0x3F, 0x3F, 0x0F, 0})));
    EXPECT_EQ(net.Lift().m_Unit.station.code, 0);
    EXPECT_EQ(net.Lift().m_Unit.stationRetries, 0);
    EXPECT_TRUE(net.model.Take().empty());

    // Station data from four sextets at position 6 of a pack of 16.
    net.Lift().m_Unit.stationRetries = 2;
    net.model.ApplyPack(Received(UnitPack(26, 6, {0, 0, 0, 0, 5, 0x0C, 0x03, 0})));
    EXPECT_EQ(net.Lift().m_Unit.station.messageClass, 5);
    EXPECT_EQ(net.Lift().m_Unit.station.sub, 0x33);
    EXPECT_TRUE(net.model.Take().empty()) << "station data ends the asking";

    // The key going off clears value and station data.
    net.Lift().m_Unit.station.code = 9;
    net.model.ApplyPack(Received(StatePack({})));
    EXPECT_EQ(net.Lift().m_Unit.station.code, 0);
    EXPECT_EQ(net.Lift().m_Unit.station.messageClass, 0);
}

TEST(LiftModel, RestartCodeIsAskedAndShownAfterTheAnswer)
{
    Network net;
    net.Lift().m_Type = 4;
    net.model.ApplyPack(Received(StatePack({SF_UNIT_RESTART})));
    EXPECT_EQ(CountRequests(net.model.Take(), 58, 9, 16), 1);
    EXPECT_EQ(net.Par().GetStateText(SF_UNIT_RESTART), "Рестарт блока");
    net.model.ApplyPack(Received(UnitPack(26, 9, {0x2A, 0x02, 0, 0})));
    EXPECT_EQ(net.Lift().m_Unit.restartCode, 0xAA);
    EXPECT_EQ(net.Par().GetStateText(SF_UNIT_RESTART), "Рестарт блока 0xAA");
    net.model.ApplyPack(Received(StatePack({})));
    EXPECT_FALSE(net.Lift().m_Unit.restartTime.has_value());
}

TEST(LiftModel, ReportsAreStatesAndOnlyTheShownUnitTakesCarReports)
{
    Network net;
    net.Lift().m_Type = 4;
    // A main state of a unit whose dialog is not open leaves it as it was.
    const CPack mainState = Received(UnitPack(26, 10, {0x09, 0x04, 0, 0}));
    EXPECT_EQ(net.model.ApplyPack(mainState).device, nullptr);
    EXPECT_EQ(net.Lift().m_Unit, bus::LiftUnit{});
    const LiftPackOutcome shown = net.model.ApplyPack(mainState, &net.Lift());
    EXPECT_EQ(shown.device, &net.Lift());
    EXPECT_EQ(net.Lift().m_Unit.format, 0);
    EXPECT_EQ(net.Lift().m_Unit.car.door, bus::Door::Open);

    // 26/3 with 4 flag bytes and the extra word: flag 10 set.
    const CPack report = UnitPack(26, 3, {0, 0x10, 0, 0, 0, 0});
    EXPECT_TRUE(net.model.ApplyPack(Received(report)).changed);
    EXPECT_TRUE(net.Lift().Current().Test(SF_DISPATCHER_CALL));
    EXPECT_FALSE(net.Lift().Current().Test(SF_IDLE_1H)) << "the report's mark is dropped while not present";
    EXPECT_EQ(net.Par().GetTopStateClass(), kClassCall);

    // Another subnet's pack with the same address finds nothing.
    EXPECT_FALSE(net.model.ApplyPack(Received(StatePack({SF_SHAFT_INTRUSION}), 6)).changed);
}

TEST(ParDev, StateChangeRules)
{
    Network net;
    CParDev& par = net.Par();
    net.Lift().m_Type = 4;
    EXPECT_TRUE(par.ApplyState(StatePack({SF_CAR_DOOR_OPEN}).m_State)) << "first state always redraws";
    EXPECT_FALSE(par.ApplyState(StatePack({SF_CAR_DOOR_OPEN, SF_MAIN_DRIVE_ON, SF_RESERVE1}).m_State))
        << "flags 21 and 22 are ignored";
    EXPECT_TRUE(par.ApplyState(StatePack({SF_CAR_DOOR_OPEN, SF_MR_OPEN}).m_State));

    // Flag 39 survives only while already present; present and vanishing redraws.
    EXPECT_FALSE(par.ApplyState(StatePack({SF_CAR_DOOR_OPEN, SF_MR_OPEN}, 1).m_State));
    EXPECT_FALSE(net.Lift().Current().Test(SF_IDLE_1H));
    net.Lift().Current().m_Extra = 1;
    net.Lift().Current().m_Origin = CDevState::kOriginReply;
    EXPECT_TRUE(par.ApplyState(StatePack({SF_CAR_DOOR_OPEN, SF_MR_OPEN}).m_State)) << "flag 39 vanished";

    // With the link flags, only a different set of those two counts.
    EXPECT_TRUE(par.ApplyState(StatePack({}, kNoLinkExtra).m_State));
    EXPECT_FALSE(par.ApplyState(StatePack({}, kNoLinkExtra).m_State));
    EXPECT_TRUE(par.ApplyState(StatePack({}, kNoInfoExtra).m_State));
}

TEST(ParDev, KeptStateLengthByKind)
{
    Network net;
    CPack pack = UnitPack(25, 0, {1, 2, 3, 4, 5, 6, 7, 8, 0, 0});
    net.Lift().m_Type = 4;
    net.Par().ApplyState(pack.m_State);
    EXPECT_EQ(net.Lift().Current().m_Count, 4);
    net.Lift().m_Type = 11;
    net.Par().ApplyState(pack.m_State);
    EXPECT_EQ(net.Lift().Current().m_Count, 8);
}

TEST(LiftModel, LinkBackResetsTheDecodedDetails)
{
    Network net;
    net.Lift().m_Type = 4;
    net.model.ApplyPack(Received(StatePack({}, kNoLinkExtra)));
    net.Lift().m_Unit.car.door = bus::Door::Opening;
    net.Par().m_PollCount = 7;
    net.Par().m_Subscribed = true;
    net.Lift().m_Unit.format = 2;
    net.model.ApplyPack(Received(StatePack({SF_CAR_DOOR_OPEN})));
    EXPECT_EQ(net.Lift().m_Unit.car.door, bus::Door::Closed);
    EXPECT_EQ(net.Par().m_PollCount, 0);
    EXPECT_TRUE(net.Par().m_Subscribed) << "periodic mode stays";
    EXPECT_EQ(net.Lift().m_Unit.format, -1);
    EXPECT_TRUE(net.Lift().m_Unit.identPending);
    EXPECT_EQ(net.Lift().m_Type, 0);
}

TEST(LiftModel, NoDataPollingHelpers)
{
    Network net;
    CPocketaDev* first = net.model.FindNextUnasked();
    ASSERT_EQ(first, &net.Lift());
    first->Par()->m_Asked = true;
    CPocketaDev* second = net.model.FindNextUnasked();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_TRUE(net.model.HasNoDataDevice());
    net.model.ClearAskedMarks();
    EXPECT_EQ(net.model.FindNextUnasked(), first);
}

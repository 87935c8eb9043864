#include "movix/model/testsupport/lift_steps.h"
#include "movix/model/testsupport/movix_test_support.h"
#include "peers/scenario.h"
#include "peers/sim_monitor_unit.h"
#include "peers/stand_in_server.h"
#include "platform/testsupport/test_wait.h"

#include <gtest/gtest.h>

using namespace movix_test;
using server_link::Method;
using server_link::ServerKind;

namespace {

constexpr HRESULT kDenied = static_cast<HRESULT>(0x80070005u);

class MovixLink : public ::testing::Test {
protected:
    void SetUp() override
    {
        line = std::make_unique<peers::StandInServer>(peers::StandInOptions{ServerKind::Line});
        peers::StandInOptions mo;
        mo.kind = ServerKind::Manager;
        manager = std::make_unique<peers::StandInServer>(mo);
        ASSERT_EQ(line->Start(), S_OK);
        ASSERT_EQ(manager->Start(), S_OK);
        options.commPort = line->Port();
        options.managerPort = manager->Port();
        options.environment = [](const char*) { return std::optional<std::string>(); };
        engine.SetServerLink("", options);
        engine.Pult().SetRunning(true);
    }
    std::vector<std::string> Sent(peers::StandInServer& server, Method method)
    {
        std::vector<std::string> out;
        for (const auto& e : server.Record().Calls(method))
            out.push_back(std::to_string(e.call.channel) + ": " + Hex(e.call.frame));
        return out;
    }

    std::unique_ptr<peers::StandInServer> line, manager;
    ServerLinkOptions options;
    platform::ManualClock clock;
    RecordingSink sink;
    MovixEngine engine{sink, clock};
};

const std::string kProbeA = "00 0D 3F 3F 01 13 00 3A 00 1A 02 00 00 00 0D 3F 3F 01 13 00 3A 00 1A 01 00 00 00 09 3F 3F "
                            "01 13 00 3A 00 1A 09 3F 3F 01 13 00 3A 00 15 09 3F 3F 01 13 00 3A 00 10";
const std::string kProbeB = "00 09 3F 3F 01 13 00 39 00 11 07 3F 3F 01 13 00 38";

TEST_F(MovixLink, SilentUnitFramesOnEachSide)
{
    ASSERT_TRUE(engine.Connect(0));
    engine.AddLift(Settings(1, 5, 3, 1))->PollOnce();
    EXPECT_EQ(Sent(*line, Method::SendPack), (std::vector<std::string>{"1: " + kProbeA, "1: " + kProbeB}));

    LiftSettings direct = Settings(1, 5, 3, 2);
    direct.directChannel = 4;
    engine.AddLift(direct)->PollOnce();
    const auto directFrames = Sent(*line, Method::SendPackDirect);
    ASSERT_EQ(directFrames.size(), 2u);
    EXPECT_EQ(directFrames[0].substr(0, 9), "1: 04 0D ");

    LiftSettings byManager = Settings(65541, 0, 7, 1);
    byManager.managerIndex = 5;
    ASSERT_TRUE(engine.Connect(5));
    EXPECT_TRUE(engine.Link()->LineUp());
    engine.AddLift(byManager)->PollOnce();
    const auto managerFrames = Sent(*manager, Method::SendPack);
    ASSERT_EQ(managerFrames.size(), 2u);
    EXPECT_EQ(managerFrames[0].substr(0, 41), "5: 00 0D 00 08 00 07 00 3A 00 1A 02 00 00");
    EXPECT_EQ(managerFrames[1], "5: 00 09 00 08 00 07 00 39 00 11 07 00 08 00 07 00 38");
    EXPECT_TRUE(sink.Take().empty());
}

TEST_F(MovixLink, SendFailureRule)
{
    ASSERT_TRUE(engine.Connect(0));
    CLift* lift = engine.AddLift(Settings(1, 5, 3, 1));
    auto connections = [&] { return line->Record().Count(peers::EventKind::Connected); };

    // E_FAIL: the frame is not taken, no reconnect, no box.
    line->AddCallFault({Method::SendPack, 0, 1, peers::CallFaultAction::Fail, E_FAIL});
    lift->PollOnce();
    EXPECT_EQ(connections(), 1u);
    EXPECT_TRUE(sink.Take().empty());

    // Another failure once: one reconnect and the frame again, no box.
    line->AddCallFault({Method::SendPack, 0, 1, peers::CallFaultAction::Fail, kDenied});
    const std::size_t sentBefore = Sent(*line, Method::SendPack).size();
    lift->PollOnce();
    EXPECT_EQ(connections(), 2u);
    EXPECT_EQ(Sent(*line, Method::SendPack).size(), sentBefore + 3);
    EXPECT_TRUE(sink.Take().empty());

    // Twice: one box, the side released, the rest dropped quietly.
    line->AddCallFault({Method::SendPack, 0, 2, peers::CallFaultAction::Fail, kDenied});
    lift->PollOnce();
    EXPECT_EQ(sink.Take(), std::vector<std::string>{"error " + std::to_string(kDenied) + " Error send in LU"});
    EXPECT_FALSE(engine.Link()->LineUp());
    lift->PollOnce();
    EXPECT_TRUE(sink.Take().empty());
    // The next connect brings the side back.
    EXPECT_TRUE(engine.Connect(0));
    EXPECT_TRUE(engine.Link()->LineUp());
}

TEST_F(MovixLink, HalfBuiltLinkIsUndoneSoTheNextConnectRetries)
{
    line->AddCallFault({Method::Connect, 0, 1, peers::CallFaultAction::Fail, kDenied});
    EXPECT_FALSE(engine.Connect(0));
    EXPECT_EQ(sink.Take(), std::vector<std::string>{"error " + std::to_string(kDenied) + " m_pICommSend->Connect"});
    EXPECT_FALSE(engine.Link()->LineUp());
    // The advised sink went with it.
    EXPECT_TRUE(platform::testing::Eventually([&] { return line->OpenConnections() == 0; }));
    EXPECT_TRUE(engine.Connect(0));
    EXPECT_TRUE(engine.Link()->LineUp());
}

TEST_F(MovixLink, ReceivedFramesReachTheLiftWhichSubscribesAndStopsBeforeDisconnect)
{
    ASSERT_TRUE(engine.Connect(0));
    CLift* lift = engine.AddLift(Settings(1, 5, 3, 1));
    ASSERT_TRUE(engine.StartThreads());
    ASSERT_TRUE(clock.WaitForSleepers(1)); // the poll scheduler, after cycle 0
    line->InjectFrame(1, {0x3F, 0x0B, 0x01, 0x13, 0x3F, 0x3F, 0x00, 0x18, 0x00, 0x00, 0x00, 0x02});
    CPackFrame report = ReportFrame(1, MainState({1, 0, 0, 0, 0, 0, 1, 0, 11, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    line->InjectFrame(1, std::vector<std::uint8_t>(report.Bytes().begin(), report.Bytes().end()));
    ASSERT_TRUE(platform::testing::Eventually([&] { return lift->Snapshot().stateFormat == 2; }));
    ASSERT_TRUE(AsMovixSlot(lift->m_Slot)->m_TakesSubscriptions);
    // The report brings the next cycle to 2 s once it is read; time moves only after that.
    ASSERT_TRUE(platform::testing::Eventually(
        [&] { return movix_test::LiftSteps::NextPoll(*lift) == clock.SteadyNow() + std::chrono::seconds(2); }));
    for (int cycle = 1; cycle <= 2; ++cycle) {
        ASSERT_TRUE(clock.WaitForSleepers(1));
        clock.Advance(std::chrono::seconds(15));
        ASSERT_TRUE(platform::testing::Eventually([&] { return lift->PollCount() == cycle + 1; }));
    }
    EXPECT_TRUE(lift->Subscribed());
    const std::string subscription = "3F 3F 01 13 00 2E 02 3F 3F 03 01 00 1A 02 00 00 00";
    auto subscriptions = [&] {
        int n = 0;
        for (const auto& f : Sent(*line, Method::SendPack))
            n += f.find(subscription) != std::string::npos;
        return n;
    };
    EXPECT_EQ(subscriptions(), 1);
    // Renewed after half the period.
    ASSERT_TRUE(clock.WaitForSleepers(1));
    clock.Advance(std::chrono::seconds(30));
    ASSERT_TRUE(platform::testing::Eventually([&] { return subscriptions() == 2; }));

    engine.StopThreads();
    engine.Disconnect();
    const auto events = line->Record().Events();
    std::uint64_t stopAt = 0, unadviseAt = 0;
    for (const auto& e : events) {
        if (e.kind == peers::EventKind::Call && e.name == "SendPack" &&
            Hex(e.call.frame).find("3F 3F 01 13 00 2E 02 3F 3F 00 01 00 1A 02") != std::string::npos)
            stopAt = e.seq;
        if (e.kind == peers::EventKind::Call && e.name == "Unadvise")
            unadviseAt = e.seq;
    }
    EXPECT_NE(stopAt, 0u);
    EXPECT_LT(stopAt, unadviseAt);
}

TEST_F(MovixLink, VoiceLink)
{
    CLift* lift = engine.AddLift(Settings(1, 5, 3, 1));
    // No side connected: link-off, no box.
    EXPECT_FALSE(engine.ConnectGgs(lift->Id(), 1));
    EXPECT_TRUE(sink.Take().empty());
    ASSERT_TRUE(engine.Connect(0));
    ASSERT_TRUE(engine.StartThreads());
    EXPECT_TRUE(engine.ConnectGgs(lift->Id(), 1));
    const auto calls = line->Record().Calls(Method::ConnectGGS);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].call.channel, 1);
    EXPECT_EQ(calls[0].call.module, 5);
    EXPECT_EQ(calls[0].call.slot, 3);
    EXPECT_EQ(calls[0].call.address, 1);
    EXPECT_EQ(calls[0].call.mode, 1);
    ASSERT_TRUE(platform::testing::Eventually([&] { return AsMovixSlot(lift->m_Slot)->m_GgsUp.load(); }));
    // The sink hears of the link on the state thread, after the flag is up.
    std::vector<std::string> heard;
    ASSERT_TRUE(platform::testing::Eventually([&] {
        for (std::string& text : sink.Take())
            heard.push_back(std::move(text));
        return !heard.empty();
    }));
    EXPECT_EQ(heard, std::vector<std::string>{"ggs 1:5:3"});
    // A failing call is reconnected and tried once more.
    line->AddCallFault({Method::DisconnectGGS, 0, 1, peers::CallFaultAction::Fail, kDenied});
    EXPECT_TRUE(engine.DisconnectGgs(lift->Id()));
    EXPECT_EQ(line->Record().Calls(Method::DisconnectGGS).size(), 2u);
    ASSERT_TRUE(platform::testing::Eventually([&] { return !AsMovixSlot(lift->m_Slot)->m_GgsUp.load(); }));
    // The server refuses: false, and no box.
    line->AddCallFault({Method::ConnectGGS, 0, 1, peers::CallFaultAction::Fail, E_FAIL});
    EXPECT_FALSE(engine.ConnectGgs(lift->Id(), 0));
    // A reconnect that fails shows its box and leaves the link off.
    line->AddCallFault({Method::ConnectGGS, 0, 1, peers::CallFaultAction::Fail, kDenied});
    line->AddCallFault({Method::Connect, 0, 1, peers::CallFaultAction::Fail, kDenied});
    EXPECT_FALSE(engine.ConnectGgs(lift->Id(), 0));
    EXPECT_EQ(sink.Take(), std::vector<std::string>{"error " + std::to_string(kDenied) + " m_pICommSend->Connect"});
    EXPECT_FALSE(engine.Link()->LineUp());
    engine.StopThreads();
}

TEST_F(MovixLink, ManagerNotifyGoesToTheWindows)
{
    CLift* lift = engine.AddLift(Settings(65542, 0, 7, 1));
    ASSERT_TRUE(engine.Connect(6));
    EXPECT_TRUE(engine.ConnectGgs(lift->Id(), 0));
    const auto calls = manager->Record().Calls(Method::ConnectGGS);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].call.channel, 6);
    EXPECT_TRUE(platform::testing::Eventually([&] { return sink.Count() == 1; }));
    EXPECT_EQ(sink.Take(), std::vector<std::string>{"notify 1"});
}

TEST_F(MovixLink, PolledUnitIsIdentifiedSubscribedAndUnsubscribed)
{
    peers::Scenario scenario;
    std::string error;
    ASSERT_TRUE(peers::ParseScenario("monitor-unit channel=1 module=5 slot=3 address=1 type=11 subtype=4 format=2 "
                                     "floors=9 floor=3 flags-hex=\"00 00 00 00\"",
                                     ServerKind::Line, ".", scenario, error))
        << error;
    peers::ApplyScenario(scenario, *line);
    ASSERT_TRUE(engine.Connect(0));
    CLift* lift = engine.AddLift(Settings(1, 5, 3, 1));
    ASSERT_TRUE(engine.StartThreads());
    ASSERT_TRUE(platform::testing::Eventually([&] { return lift->Snapshot().car.currentFloor == 3; }));
    // Each main state brings the next cycle 2 s later; the third subscribes. Time moves only
    // once a cycle is done, its report read and the thread waits for the next one: a clock run
    // ahead of the thread would bring the renewal of the subscription too.
    for (int cycle = 1; !lift->Subscribed(); ++cycle) {
        ASSERT_LE(cycle, 5);
        ASSERT_TRUE(platform::testing::Eventually(
            [&] { return movix_test::LiftSteps::NextPoll(*lift) == clock.SteadyNow() + std::chrono::seconds(2); }));
        ASSERT_TRUE(clock.WaitForSleepers(1));
        clock.Advance(std::chrono::seconds(2));
        ASSERT_TRUE(platform::testing::Eventually([&] { return lift->PollCount() == cycle + 1; }))
            << "cycle " << cycle << ", count " << lift->PollCount();
    }
    const peers::DeviceKey key{1, 5, 3, 1};
    peers::SimMonitorUnit unit{{}};
    ASSERT_TRUE(
        platform::testing::Eventually([&] { return line->FindMonitorUnit(key, unit) && unit.PeriodCode() == 3; }));
    // The unit has taken the subscription; its answers before it may still wait in the lift's
    // queue, so the lift's state is read once its thread has come to the floor count.
    LiftDisplay d;
    ASSERT_TRUE(platform::testing::Eventually([&] {
        d = lift->Snapshot();
        return d.car.floorCount == 9;
    }));
    EXPECT_EQ(d.stateFormat, 2);
    EXPECT_EQ(d.type, 11);
    EXPECT_TRUE(d.IsNormal());
    EXPECT_TRUE(AsMovixSlot(lift->m_Slot)->m_Answered);
    engine.StopThreads();
    ASSERT_TRUE(
        platform::testing::Eventually([&] { return line->FindMonitorUnit(key, unit) && unit.PeriodCode() == 0; }));
    EXPECT_EQ(unit.Subscriptions(), 2);
}

} // namespace

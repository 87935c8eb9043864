#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "consoles/common/testsupport/recorded_reports.h"
#include "consoles/common/console_driver.h"
#include "peers/dispatch_server.h"
#include "platform/testsupport/test_wait.h"

using namespace std::chrono_literals;

namespace {

const LinkKeyBase kBase{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

// A console message the server received: sub-command and record.
struct Seen {
    int sub;
    int x, a, b;
    bool keepAlive;
};

using platform::testing::Eventually;

class ConsoleDriverTest : public ::testing::Test {
protected:
    void Start(peers::DispatchDevice::Kind kind)
    {
        peers::DispatchConfig config;
        config.base = kBase;
        config.accounts = {{"op", "12"}};
        config.subnets[5] = {0, 8};
        config.declaredSlots.insert({5, 3, 2});
        config.devices.push_back({5, 3, 2, 7, kind, 16, 1});
        m_Server = std::make_unique<peers::DispatchServer>(config);
        std::string error;
        ASSERT_TRUE(m_Server->Start(error)) << error;
    }
    std::unique_ptr<CConsoleDriver> Driver(ConsoleVariant variant, int keepAliveMs = 200)
    {
        auto driver = std::make_unique<CConsoleDriver>(variant, m_Reports, [this](platform::AppEvent event) {
            std::lock_guard lock(m_Lock);
            m_Events.push_back(event);
        });
        DriverTiming timing;
        timing.probeMs = 150;
        timing.keepAliveMs = keepAliveMs;
        timing.exitPauseMs = 10;
        timing.answerMs = 1000;
        driver->SetTiming(timing);
        driver->SetKeyBase(kBase);
        ConnectionParams& p = driver->Params();
        p.serverAddress = 0x7F000001;
        p.serverPort = static_cast<std::uint16_t>(m_Server->Port());
        p.user = "op";
        p.password = "12";
        p.subnet = 5;
        p.um = 3;
        p.slot = 2;
        p.address = 7;
        return driver;
    }
    // Console messages (command 58) that reached the server, in order.
    std::vector<Seen> Messages() const
    {
        std::vector<Seen> seen;
        for (CPackRmt packet : m_Server->ReceivedCommands(0)) {
            packet.Rewind();
            CPack pack;
            while (packet.NextPack(pack)) {
                if (pack.Command() != kConsoleCommand)
                    continue;
                const auto r = UnpackOctets(pack.GetByte(2), pack.GetByte(3), pack.GetByte(4), pack.GetByte(5));
                seen.push_back({pack.m_SubCommand, r[0], r[1], r[2], pack.Length() == 10});
            }
        }
        return seen;
    }
    int Count(platform::AppEvent event)
    {
        std::lock_guard lock(m_Lock);
        return static_cast<int>(std::count(m_Events.begin(), m_Events.end(), event));
    }
    // What the console window does with the first answer: the driver's flags.
    void AnswerLikeTheConsole(CConsoleDriver& driver, ConsoleVariant variant)
    {
        ASSERT_TRUE(Eventually([&] { return !driver.Queue().IsEmpty(); }));
        CPack pack;
        ASSERT_TRUE(driver.PopPack(pack));
        EXPECT_EQ(pack.m_SubCommand, kProbeSubCommand);
        const ProbeAnswer answer =
            variant == ConsoleVariant::Unit ? ReadUnitProbeAnswer(pack) : ReadStationProbeAnswer(pack);
        driver.SetProbeAnswer(answer.confirmed && answer.flag);
    }

    CRecordedReports m_Reports;
    std::unique_ptr<peers::DispatchServer> m_Server;
    std::mutex m_Lock;
    std::vector<platform::AppEvent> m_Events;
};

} // namespace

TEST_F(ConsoleDriverTest, SilentDeviceGetsThreeProbesAndNothingElse)
{
    Start(peers::DispatchDevice::Kind::Silent);
    auto driver = Driver(ConsoleVariant::Unit);
    ASSERT_TRUE(driver->Connect());
    EXPECT_EQ(driver->TargetSubnet()->m_OwnModule, 0);
    EXPECT_EQ(driver->TargetSubnet()->m_OwnSlot, 8);
    ASSERT_TRUE(Eventually([&] { return Messages().size() >= 3; }));
    // The probing thread has given up: no fourth probe can follow.
    ASSERT_TRUE(Eventually([&] { return !driver->ProbingThreadAlive(); }));
    const auto seen = Messages();
    ASSERT_EQ(seen.size(), 3u);
    for (const Seen& s : seen)
        EXPECT_EQ(s.sub, kProbeSubCommand);
    EXPECT_EQ(driver->ProbesSent(), 3);
    driver->SendKey(7, 240); // not answered: dropped
    driver->Stop();
    EXPECT_EQ(Messages().size(), 3u);
    EXPECT_GE(Count(platform::AppEvent::PacketSent), 3);
}

TEST_F(ConsoleDriverTest, UnitAnswerBringsVersionThenKeepAlives)
{
    Start(peers::DispatchDevice::Kind::LiftUnit);
    auto driver = Driver(ConsoleVariant::Unit);
    ASSERT_TRUE(driver->Connect());
    AnswerLikeTheConsole(*driver, ConsoleVariant::Unit);
    ASSERT_TRUE(Eventually([&] {
        const auto seen = Messages();
        return seen.size() >= 4 && seen.back().keepAlive;
    }));
    auto seen = Messages();
    EXPECT_EQ(seen[0].sub, kProbeSubCommand);
    EXPECT_EQ(driver->ProbesSent(), 1);
    EXPECT_EQ((std::vector<int>{seen[1].x, seen[1].a, seen[1].b}), (std::vector<int>{237, 255, 240}));
    EXPECT_TRUE(seen[2].keepAlive);
    driver->SendKey(5, 240);
    ASSERT_TRUE(Eventually([&] { return Count(platform::AppEvent::MessagesQueued) >= 3; }));
    driver->SendExit();
    const auto stopStart = std::chrono::steady_clock::now();
    driver->Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - stopStart, 2s);
    seen = Messages();
    bool key = false;
    for (const Seen& s : seen)
        key = key || (s.x == 237 && s.a == 5 && s.b == 240);
    EXPECT_TRUE(key);
    EXPECT_EQ(seen.back().x, 239); // the exit message went last
}

TEST_F(ConsoleDriverTest, StationWithoutMecsGetsNoKeyAndNoKeepAlive)
{
    Start(peers::DispatchDevice::Kind::PlainUnit);
    auto driver = Driver(ConsoleVariant::Station);
    ASSERT_TRUE(driver->Connect());
    AnswerLikeTheConsole(*driver, ConsoleVariant::Station);
    EXPECT_FALSE(driver->HasProtocolFlag());
    driver->SendKey(55, 0);
    driver->SendExit();
    // Without the flag the thread ends after the answer, having sent nothing more.
    ASSERT_TRUE(Eventually([&] { return !driver->ProbingThreadAlive(); }));
    driver->Stop();
    const auto seen = Messages();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].sub, kProbeSubCommand);
}

TEST_F(ConsoleDriverTest, StationWithMecsGetsModuleKeyAndStopWakesAtOnce)
{
    Start(peers::DispatchDevice::Kind::Station);
    auto driver = Driver(ConsoleVariant::Station, 60000);
    ASSERT_TRUE(driver->Connect());
    AnswerLikeTheConsole(*driver, ConsoleVariant::Station);
    ASSERT_TRUE(Eventually([&] { return Messages().size() >= 3; }));
    const auto seen = Messages();
    EXPECT_EQ(seen[1].x, kStanverModuleKey);
    EXPECT_TRUE(seen[2].keepAlive);
    const auto stopStart = std::chrono::steady_clock::now();
    driver->Stop(); // the thread waits 60 s for its next keep-alive
    EXPECT_LT(std::chrono::steady_clock::now() - stopStart, 2s);
}

TEST_F(ConsoleDriverTest, UndeclaredSlotIsReportedOnceAndAsksAgainNextTime)
{
    Start(peers::DispatchDevice::Kind::LiftUnit);
    auto driver = Driver(ConsoleVariant::Unit);
    driver->Params().slot = 4;
    EXPECT_FALSE(driver->Connect());
    EXPECT_EQ(m_Reports.Lines(), std::vector<std::string>{"report Заданный слот не описан в конфигурации сервера"});
    EXPECT_FALSE(driver->IsRunning());
    driver->Params().password = "12";
    EXPECT_FALSE(driver->Connect());
    EXPECT_EQ(m_Reports.Lines().size(), 2u);
    EXPECT_EQ(m_Server->ReceivedCommands(1).size(), 2u); // asked again
    driver->Params().password = "12";
    driver->Params().slot = 2;
    EXPECT_TRUE(driver->Connect());
    driver->Stop();
}

TEST_F(ConsoleDriverTest, OnlyTheTargetsAnswersReachTheQueue)
{
    Start(peers::DispatchDevice::Kind::LiftUnit);
    auto driver = Driver(ConsoleVariant::Unit);
    ASSERT_TRUE(driver->Connect());
    AnswerLikeTheConsole(*driver, ConsoleVariant::Unit);
    ASSERT_TRUE(Eventually([&] { return driver->Queue().Size() >= 1; }));
    const std::size_t before = driver->Queue().Size();
    // Packs from another address, a command other than 26, and an answer holding mark bytes
    // (no bus frame carries it), from the target's slot.
    CPack other;
    other.BuildCommand(0, 8, 3, 2, 9, kConsoleAnswer, kDisplaySubCommand, std::vector<std::uint8_t>(8, 1), 0);
    CPack state;
    state.BuildCommand(0, 8, 3, 2, 7, PackCommand::StateReply, 0, std::vector<std::uint8_t>(6, 0));
    CPack marked;
    marked.BuildCommand(0, 8, 3, 2, 7, kConsoleAnswer, kDisplaySubCommand, std::vector<std::uint8_t>(8, 0x41), 0);
    CPack target;
    target.BuildCommand(0, 8, 3, 2, 7, kConsoleAnswer, kDisplaySubCommand, std::vector<std::uint8_t>(8, 1), 0);
    m_Server->SendPacks({other, state, marked, target}, 5);
    // The target's pack travels last in the packet: the others were handled before it came.
    // The console's own traffic can grow the queue first, so the packet is known handled by
    // its refusal, counted before the target's pack is queued.
    ASSERT_TRUE(Eventually([&] {
        return driver->ReceivedRefusals(PackRefusal::MarkByte) == 1 && driver->Queue().Size() > before;
    })) << "refusals "
        << driver->ReceivedRefusals(PackRefusal::MarkByte) << ", queue " << driver->Queue().Size() << " (before "
        << before << ")";
    driver->Stop();
    std::size_t packs = 0;
    CPack pack;
    bool sawOther = false;
    while (driver->PopPack(pack)) {
        ++packs;
        sawOther = sawOther || pack.m_Address != 7 || pack.Command() != kConsoleAnswer || !CPackFrame::CanCarry(pack);
    }
    EXPECT_FALSE(sawOther);
    EXPECT_GE(packs, before + 1);
    // The target's answer no frame carries is counted and logged; the packs of others are not.
    EXPECT_EQ(driver->ReceivedRefusals(PackRefusal::MarkByte), 1u);
    const auto lines = m_Reports.Lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "log " + PackRefusalLine(PackRefusal::MarkByte, marked, PackWay::Received)),
              1);
}

// The server goes away while keep-alives go out: the refused sends are the loss, posted once;
// every error of that link from then on is a line of the log only, never another box.
TEST_F(ConsoleDriverTest, AServerThatGoesAwayIsOneLossWhoseErrorsAreLinesOnly)
{
    Start(peers::DispatchDevice::Kind::LiftUnit);
    auto driver = Driver(ConsoleVariant::Unit, 30);
    ASSERT_TRUE(driver->Connect());
    AnswerLikeTheConsole(*driver, ConsoleVariant::Unit);
    ASSERT_TRUE(Eventually([&] { return Messages().size() >= 4; }));
    m_Server.reset();
    ASSERT_TRUE(Eventually([&] { return Count(platform::AppEvent::LinkLost) == 1; }));
    // Keep-alives go on into the refusing port for a while.
    const int sent = Count(platform::AppEvent::PacketSent);
    ASSERT_TRUE(Eventually([&] { return Count(platform::AppEvent::PacketSent) >= sent + 10; }));
    driver->Stop();
    EXPECT_EQ(Count(platform::AppEvent::LinkLost), 1);
    for (const std::string& l : m_Reports.Lines()) {
        EXPECT_NE(l.rfind("error ", 0), 0u) << l;
        if (l.rfind("line ", 0) == 0) {
            EXPECT_NE(l.find(" 111"), std::string::npos) << l;
        }
    }

    // A new link: its errors are boxes again until it is lost.
    m_Reports.MarkLinkOpen();
    m_Reports.LinkError("CSendRmt::SendSocket: Send()", EACCES);
    EXPECT_EQ(m_Reports.Lines().back(), "error CSendRmt::SendSocket: Send() 13");
    m_Reports.LinkError("CReceivRmt::Send sendto()", ECONNREFUSED);
    EXPECT_EQ(m_Reports.Lines().back(), "line CReceivRmt::Send sendto() 111");
}

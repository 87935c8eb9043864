#include "tools/scenara/scenara_pult.h"

#include "peers/sim_station.h"
#include "peers/stand_in_server.h"
#include "platform/event.h"
#include "platform/testsupport/test_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

namespace scenara {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using server_link::Method;

// How long a test waits in real time for something that must happen soon; not a protocol
// limit (those run on the injected clock).
constexpr auto kRealLimit = 20s;

const peers::DeviceKey kStation{1, 5, 7, 3};

std::string Row(int floor, const char* tail) { return "at CUDE CUDE    0" + std::to_string(floor) + tail; }

class StationLink : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_Config.rows.assign(3, peers::StationRow{});
        m_Config.rows[1].flags = "0001";
    }
    void TearDown() override
    {
        m_Pult.reset();
        m_Server.Stop();
    }

    void StartServer()
    {
        m_Server.AddStation(kStation, m_Config);
        ASSERT_EQ(m_Server.Start(), S_OK);
    }

    void MakePult(const std::string& script, platform::Clock* clock = nullptr)
    {
        std::ofstream(m_Dir / "t.scr", std::ios::binary) << script;
        ScenaraPultSetup setup;
        setup.switches.N = kStation.channel;
        setup.switches.U = kStation.module;
        setup.switches.S = kStation.slot;
        setup.switches.A = kStation.address;
        setup.script = (m_Dir / "t.scr").string();
        setup.output = m_Dir / "t.out";
        setup.clock = clock;
        setup.server.commPort = m_Server.Port();
        setup.log = [this](const std::string& line) {
            std::lock_guard lock(m_LogLock);
            m_Log.push_back(line);
        };
        setup.reportStartError = [this](const ErrorXML& e) { m_StartErrors.push_back(e.Text()); };
        setup.runEnded = [this](bool failed) {
            m_EndedFailed = failed;
            m_Ended.Set();
        };
        m_Pult = std::make_unique<CScenaraPult>(std::move(setup));
    }

    bool WaitEnd() { return m_Ended.Wait(kRealLimit); }

    // A run whose one step of 100 s has sent its keys and waits for a display that never
    // comes: the station takes no keys and `clock` stands still until the test moves it.
    void StartWaitingStep(platform::ManualClock& clock)
    {
        m_Config.answersKeys = false;
        StartServer();
        MakePult("1;100{{" + std::string(32, '?') + "}}", &clock);
        ASSERT_TRUE(m_Pult->Start());
        ASSERT_TRUE(WaitSends(8, 2)); // identify, keys
    }

    std::vector<std::string> Log()
    {
        std::lock_guard lock(m_LogLock);
        return m_Log;
    }

    peers::SimStation Station() const
    {
        peers::SimStation s{peers::StationConfig{}};
        m_Server.FindStation(kStation, s);
        return s;
    }

    std::vector<server_link::CallRequest> Sends(int kind = -1) const
    {
        std::vector<server_link::CallRequest> out;
        for (const auto& e : m_Server.Record().Calls(Method::SendPack))
            if (kind < 0 || e.call.kind == kind)
                out.push_back(e.call);
        return out;
    }

    // Until `n` sends of `kind` reached the server (real time, bounded).
    bool WaitSends(int kind, std::size_t n) const
    {
        const auto until = std::chrono::steady_clock::now() + kRealLimit;
        while (Sends(kind).size() < n) {
            if (std::chrono::steady_clock::now() > until)
                return false;
            std::this_thread::yield();
        }
        return true;
    }

    std::string Output() const
    {
        std::ifstream in(m_Dir / "t.out", std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    const platform::testing::ScopedTempDir m_Temp{"scenara_pult_"};
    const fs::path m_Dir = m_Temp.Path();
    peers::StationConfig m_Config;
    peers::StandInServer m_Server;
    std::unique_ptr<CScenaraPult> m_Pult;
    std::mutex m_LogLock;
    std::vector<std::string> m_Log;
    std::vector<std::string> m_StartErrors;
    platform::Event m_Ended{platform::ResetMode::Manual, false};
    bool m_EndedFailed = false;
};

TEST_F(StationLink, RunsTheScriptToItsEnd)
{
    StartServer();
    MakePult("P;5{{" + Row(0, ">1110   000000") + ">}}\n>;5{{" + Row(1, ">0001   000000") + ">}}\n");
    ASSERT_TRUE(m_Pult->Start());
    ASSERT_TRUE(WaitEnd());
    EXPECT_FALSE(m_EndedFailed);
    EXPECT_FALSE(m_Pult->Failed());
    EXPECT_EQ(Output(), Row(0, ">1110   000000") + "\r\n" + Row(1, ">0001   000000") + "\r\n");
    const auto log = Log();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "Задание исполнено");

    // Identify, the two key requests, the leave: one pack each.
    const auto identify = Sends(8).front();
    EXPECT_EQ(identify.channel, 1);
    EXPECT_EQ(identify.frame, (std::vector<std::uint8_t>{0x00, 0x09, 0x3F, 0x3F, 0x01, 0x17, 0x00, 0x3A, 0x00, 0x30}));
    const auto requests = Sends(8);
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[1].frame,
              (std::vector<std::uint8_t>{0x00, 0x0F, 0x3F, 0x3F, 0x01, 0x17, 0x00, 0x3A, 0x00, 0x3E, 0x10, 0x01, 0x00,
                                         0x00, 0x10, 0x10}));
    EXPECT_EQ(requests[3].frame,
              (std::vector<std::uint8_t>{0x00, 0x0F, 0x3F, 0x3F, 0x01, 0x17, 0x00, 0x3A, 0x00, 0x3E, 0x2F, 0x03, 0x00,
                                         0x00, 0x00, 0x00}));
    const peers::SimStation station = Station();
    EXPECT_EQ(station.Heard().keys, (std::vector<std::string>{"P", ">"}));
    EXPECT_EQ(station.Heard().leaves, 1);
    // Stop after the end finds nothing more to do: no second leave.
    EXPECT_FALSE(m_Pult->Stop());
    EXPECT_EQ(Station().Heard().leaves, 1);
}

TEST_F(StationLink, StationWithoutMecsEndsTheRunAndKeepsTheOutput)
{
    m_Config.mecs = false;
    StartServer();
    MakePult("P;5{{" + std::string(32, '?') + "}}");
    std::ofstream(m_Dir / "t.out") << "old\r\n";
    ASSERT_TRUE(m_Pult->Start());
    ASSERT_TRUE(WaitEnd());
    EXPECT_TRUE(m_EndedFailed);
    EXPECT_EQ(Log(),
              (std::vector<std::string>{"Устройство не поддерживает протокол MECS", "Исполнение задания прервано"}));
    EXPECT_EQ(Output(), "old\r\n");
    EXPECT_TRUE(Station().Heard().keys.empty());
}

TEST_F(StationLink, SilentStationIsAskedThreeTimes)
{
    m_Config.answersIdentify = false;
    StartServer();
    platform::ManualClock clock;
    MakePult("P;5{{" + std::string(32, '?') + "}}", &clock);
    ASSERT_TRUE(m_Pult->Start());
    for (std::size_t attempt = 1; attempt <= 3; ++attempt) {
        ASSERT_TRUE(WaitSends(8, attempt));    // this attempt's identification went out
        ASSERT_TRUE(clock.WaitForSleepers(1)); // and the script thread waits for its answer
        clock.Advance(5s);
    }
    ASSERT_TRUE(WaitEnd());
    EXPECT_TRUE(m_EndedFailed);
    EXPECT_EQ(Station().Heard().identifies, 3);
    EXPECT_EQ(Log().front(), "Устройство не отвечает или не поддерживает протокол MECS");
}

TEST_F(StationLink, KeepAliveTwentySecondsAfterTheLastKeys)
{
    platform::ManualClock clock;
    StartWaitingStep(clock);
    ASSERT_FALSE(HasFatalFailure());
    // The keep-alive due at once after the identification may have been overtaken by the keys.
    ASSERT_TRUE(clock.WaitForSleepers(2));
    const std::size_t first = Sends(60).size();
    clock.Advance(19s);
    ASSERT_TRUE(clock.WaitForSleepers(2));
    EXPECT_EQ(Sends(60).size(), first);
    clock.Advance(1s);
    ASSERT_TRUE(WaitSends(60, first + 1));
    EXPECT_EQ(Sends(60).back().frame,
              (std::vector<std::uint8_t>{0x00, 0x0B, 0x3F, 0x3F, 0x01, 0x17, 0x00, 0x3A, 0x00, 0x3E, 0x10, 0x10}));
    ASSERT_TRUE(clock.WaitForSleepers(2));
    clock.Advance(20s);
    ASSERT_TRUE(WaitSends(60, first + 2));
    EXPECT_TRUE(m_Pult->Stop());
    EXPECT_FALSE(m_Pult->Stop());
    EXPECT_EQ(Station().Heard().leaves, 1);
    EXPECT_TRUE(m_Pult->Failed());
}

TEST_F(StationLink, FailedSendEndsTheRunNotTheProcess)
{
    StartServer();
    peers::CallFault fault;
    fault.method = Method::SendPack;
    fault.skip = 1; // the identification goes through
    fault.count = -1;
    fault.code = LINK_E_LOST;
    m_Server.AddCallFault(fault);
    MakePult("1;5{{" + std::string(32, '?') + "}}");
    ASSERT_TRUE(m_Pult->Start());
    ASSERT_TRUE(WaitEnd());
    EXPECT_TRUE(m_EndedFailed);
    const auto log = Log();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log.back(), "Исполнение задания прервано");
    EXPECT_EQ(log[log.size() - 2].rfind("m_pICommSend->SendPack: -2147220989 (0x80040203)", 0), 0u)
        << log[log.size() - 2];
}

// The server goes away while a one-try step waits for its display: the run ends at once with
// the lost link, not after the step's time with a mismatch, and nothing more is sent.
TEST_F(StationLink, LostServerWhileAStepWaits)
{
    platform::ManualClock clock; // never advanced: only the lost link can end the wait
    StartWaitingStep(clock);
    ASSERT_FALSE(HasFatalFailure());
    // The keep-alive due at once is sent or overtaken by the keys; the loss must meet the step
    // waiting, not a send on its way (that one tries the server again and says so).
    ASSERT_TRUE(clock.WaitForSleepers(2));
    m_Server.Stop();
    ASSERT_TRUE(WaitEnd());
    EXPECT_TRUE(m_EndedFailed);
    const auto log = Log();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2], "Связь с сервером прервалась: -2147220989 (0x80040203) - связь с сервером потеряна");
    EXPECT_EQ(log.back(), "Исполнение задания прервано");
    EXPECT_EQ(std::count(log.begin(), log.end(), "Нет совпадения с шаблоном"), 0);
}

// The link breaks under the keep-alive's own send: the run ends with the lost link as when the
// step notices it, and nothing of the run connects again (the leave included).
TEST_F(StationLink, LinkLostUnderTheKeepAliveEndsTheRunWithoutAReconnect)
{
    platform::ManualClock clock;
    StartWaitingStep(clock);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(clock.WaitForSleepers(2));
    const std::size_t keepAlives = Sends(60).size();
    m_Server.AddCallFault({Method::SendPack, 0, 1, peers::CallFaultAction::Drop, S_OK, {}});
    clock.Advance(20s);
    ASSERT_TRUE(WaitEnd());
    EXPECT_TRUE(m_EndedFailed);
    const auto log = Log();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2], "Связь с сервером прервалась: -2147220989 (0x80040203) - связь с сервером потеряна");
    EXPECT_EQ(log.back(), "Исполнение задания прервано");
    EXPECT_EQ(m_Server.Record().Count(peers::EventKind::Connected), 1u) << "the run connected again";
    EXPECT_EQ(Sends(60).size(), keepAlives + 1);
    EXPECT_EQ(Station().Heard().leaves, 0);
}

// The user's abort counts only while the run has not come to its end.
TEST_F(StationLink, AbortAfterTheEndChangesNothing)
{
    StartServer();
    MakePult("P;5{{" + Row(0, ">1110   000000") + "}}\n");
    ASSERT_TRUE(m_Pult->Start());
    ASSERT_TRUE(WaitEnd());
    EXPECT_FALSE(m_Pult->Abort());
    EXPECT_FALSE(m_Pult->Failed());
    EXPECT_EQ(Log().back(), "Задание исполнено");
    EXPECT_EQ(Station().Heard().leaves, 1);
}

TEST_F(StationLink, AbortWhileAStepWaits)
{
    platform::ManualClock clock;
    StartWaitingStep(clock);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(m_Pult->Abort());
    EXPECT_FALSE(m_Pult->Abort());
    EXPECT_TRUE(m_Pult->Failed());
    const auto log = Log();
    EXPECT_EQ(std::count(log.begin(), log.end(), "Задание исполнено"), 0);
    EXPECT_EQ(std::count(log.begin(), log.end(), "Исполнение задания прервано"), 0) << "the window logs the abort";
    EXPECT_EQ(Station().Heard().leaves, 1);
}

TEST_F(StationLink, LinkThatDoesNotStart)
{
    ASSERT_EQ(m_Server.Start(), S_OK);
    m_Server.Stop(); // its port now refuses
    MakePult("1;5{{" + std::string(32, '?') + "}}");
    EXPECT_FALSE(m_Pult->Start());
    ASSERT_EQ(m_StartErrors.size(), 1u);
    EXPECT_EQ(m_StartErrors[0], "CoCreate(CLSID_Comm)");
    EXPECT_FALSE(m_Pult->Stop());
}

TEST_F(StationLink, ScriptErrorIsLoggedWithItsPrefix)
{
    StartServer();
    MakePult("1;0{{" + std::string(32, '?') + "}}");
    ASSERT_TRUE(m_Pult->Start());
    ASSERT_TRUE(WaitEnd());
    EXPECT_TRUE(m_EndedFailed);
    const auto log = Log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0], (m_Dir / "t.scr").string() + ",cтрока 1 - время ожидания должны быть от 1 до 100 сек");
}

} // namespace
} // namespace scenara

#include "tools/scenara/script_runner.h"

#include "core/bus/error_xml.h"
#include "platform/clock.h"
#include "platform/testsupport/test_dir.h"
#include "platform/testsupport/target_kinds.h"

#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <iterator>

namespace scenara {
namespace {

namespace fs = std::filesystem;

std::string Display(const std::string& head) { return head + std::string(32 - head.size(), ' '); }

// A station that answers each key request with the displays scripted for those keys; a wait
// with nothing left to deliver times out at once (its deadline is recorded).
class FakeStation final : public IStationPort {
public:
    explicit FakeStation(platform::Clock& clock) : m_Clock(clock) { }

    bool IsRunning() const override { return m_Running; }
    void SendKeys(const std::string& keys) override
    {
        if (m_FailSends)
            throw ErrorXML("m_pICommSend->SendPack", static_cast<int>(0x80040203));
        sent.push_back(keys);
        for (const std::string& d : answers[keys])
            m_Pending.push_back(d);
    }
    void ClearDisplayEvent() override { m_EventSet = false; }
    bool WaitDisplayUntil(platform::SteadyTime deadline) override
    {
        deadlines.push_back(deadline - m_Clock.SteadyNow());
        if (m_Pending.empty())
            return m_EventSet;
        m_Display = m_Pending.front();
        m_Pending.pop_front();
        return true;
    }
    std::optional<std::string> LastDisplay() const override { return m_Display; }

    std::map<std::string, std::vector<std::string>> answers;
    std::vector<std::string> sent;
    std::vector<platform::Duration> deadlines;
    std::optional<std::string> m_Display;
    bool m_Running = true;
    bool m_FailSends = false;

private:
    platform::Clock& m_Clock;
    std::deque<std::string> m_Pending;
    bool m_EventSet = false;
};

class Runner : public ::testing::Test {
protected:
    void SetUp() override { m_Output = m_Temp.Path() / "scenara_runner.out"; }

    StepList Parse(const std::string& text)
    {
        ParseResult r = ParseScriptText("t.scr", text);
        EXPECT_TRUE(r.ok) << r.error;
        return r.steps;
    }

    std::optional<RunError> Run(const std::string& script)
    {
        // As the run does: the lines so far replace the output also when the run breaks off.
        CRunOutput output;
        EXPECT_EQ(output.Begin(m_Output, {}), 0);
        CScriptRunner runner(
            m_Station, m_Clock, [this](const std::string& l) { m_Log.push_back(l); }, output);
        try {
            runner.ExecuteStepList(Parse(script));
        } catch (const RunError& e) {
            if (output.IsOpen()) {
                EXPECT_EQ(output.Finish(), 0);
            }
            return e;
        }
        EXPECT_EQ(output.Finish(), 0);
        return std::nullopt;
    }

    std::string Output() const
    {
        std::ifstream in(m_Output, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    platform::ManualClock m_Clock;
    FakeStation m_Station{m_Clock};
    std::vector<std::string> m_Log;
    const platform::testing::ScopedTempDir m_Temp{"scenara_runner_"};
    fs::path m_Output;
};

TEST_F(Runner, SendsMatchesWritesOutputAndRunsSubSteps)
{
    m_Station.answers["P"] = {Display("MENU")};
    m_Station.answers["\r"] = {Display("....."), Display("ROW 1")};
    const std::string script = "P;2{{MENU" + std::string(28, '?') + ";\\r;1;3{{ROW 1" + std::string(27, '?') + ">}}}}";
    EXPECT_FALSE(Run(script).has_value());
    EXPECT_EQ(m_Station.sent, (std::vector<std::string>{"P", "\r"}));
    EXPECT_EQ(Output(), Display("ROW 1") + "\r\n");
    EXPECT_EQ(m_Log,
              (std::vector<std::string>{
                  "========== Посылка 1 ==========",
                  "Последний ответ - 'FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF'",
                  "передаем: P, попытка 1",
                  "Пришедший ответ - '" + Display("MENU") + "'",
                  "Совпадение с шаблоном N 1",
                  "========== Посылка 1.1 ==========",
                  "Последний ответ - '" + Display("MENU") + "'",
                  "передаем: \\r, попытка 1",
                  "Пришедший ответ - '" + Display(".....") + "'",
                  "Пришедший ответ - '" + Display("ROW 1") + "'",
                  "Совпадение с шаблоном N 1",
              }));
    // Each try has its whole timeout, on the injected clock.
    ASSERT_FALSE(m_Station.deadlines.empty());
    EXPECT_EQ(m_Station.deadlines.front(), std::chrono::seconds(2));
}

TEST_F(Runner, DisplayThatAlreadyMatchesSendsNothing)
{
    m_Station.m_Display = Display("READY");
    EXPECT_FALSE(Run("1;5{{X" + std::string(31, '?') + "}{READY" + std::string(27, '?') + ">}}").has_value());
    EXPECT_TRUE(m_Station.sent.empty());
    EXPECT_EQ(m_Log.at(2), "cовпадение последнего ответа с шаблоном N 2, передачи нет");
    EXPECT_EQ(Output(), Display("READY") + "\r\n");
}

TEST_F(Runner, NoDisplayYetNeverMatches)
{
    // '?' everywhere would match the placeholder: the keys must still go out and be answered.
    const auto error = Run("1;1{{" + std::string(32, '?') + ">}}");
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->text, "Нет совпадения с шаблоном");
    EXPECT_EQ(m_Station.sent, (std::vector<std::string>{"1"}));
    EXPECT_EQ(Output(), "");
}

TEST_F(Runner, NoMatchAfterEveryTry)
{
    m_Station.answers["9"] = {Display("OTHER")};
    const auto error = Run("9;10;3{{WANTED" + std::string(26, '?') + "}}");
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->text, "Нет совпадения с шаблоном");
    EXPECT_EQ(m_Station.sent.size(), 3u);
    EXPECT_EQ(m_Log.back(), "Пришедший ответ - '" + Display("OTHER") + "'");
}

TEST_F(Runner, StoppedRunEndsWithoutText)
{
    m_Station.m_Running = false;
    const auto error = Run("1;1{{" + std::string(32, '?') + "}}");
    ASSERT_TRUE(error.has_value());
    EXPECT_TRUE(error->text.empty());
    EXPECT_TRUE(m_Station.sent.empty());
}

// A full disk: the run fails with the reason, and the old output is whole, nothing left beside it.
TEST_F(Runner, OutputThatCannotBeWrittenFailsTheRunAndKeepsTheOldOutput)
{
    const platform::testing::ScopedTempDir base("scenara_full_");
    const std::string old(40000, 'o');
    const platform::testing::TargetOfKind target(platform::testing::TargetKind::FullFileSystem, base.Path(), "Test.Out",
                                                 old);
    if (!target.Available())
        GTEST_SKIP() << "needs a small file system of its own (root)";
    m_Output = target.Name();
    std::string script;
    for (int step = 0; step < 2500; ++step)
        script += "1;1{{A" + std::string(31, '?') + ">}}\n";
    m_Station.answers["1"] = {Display("A")};
    const auto error = Run(script);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->text, "Ошибка при выводе в файл " + m_Output.string());
    EXPECT_TRUE(error->hasCode);
    EXPECT_EQ(error->code, ENOSPC);
    EXPECT_EQ(target.State(), target.Expected(std::nullopt));
}

TEST_F(Runner, SendFailureLeavesAsErrorXML)
{
    m_Station.m_FailSends = true;
    EXPECT_THROW(Run("1;1{{" + std::string(32, '?') + "}}"), ErrorXML);
}

} // namespace
} // namespace scenara

#include "core/app/test_hooks.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>

namespace app {
namespace {

struct Recorded {
    std::vector<std::string> report;
    TestActionRunner::Report Sink()
    {
        return [this](const std::string& line) { report.push_back(line); };
    }
};

} // namespace

TEST(TestActions, CommentsAndBlankLinesAreSkippedAndTheArgumentIsTheRestOfTheLine)
{
    const auto script = ParseTestActions({"# a comment", "", "   ", "  # indented comment",
                                          "wait-title Готово к работе", "close", "shot /tmp/a.png 240 320"});
    ASSERT_EQ(script.size(), 3u);
    EXPECT_EQ(script[0].verb, "wait-title");
    EXPECT_EQ(script[0].argument, "Готово к работе");
    EXPECT_EQ(script[0].line, "wait-title Готово к работе");
    EXPECT_EQ(script[1].verb, "close");
    EXPECT_EQ(script[1].argument, "");
    EXPECT_EQ(script[2].argument, "/tmp/a.png 240 320");
}

TEST(TestActions, TheConnectActionsPasswordIsNeverReported)
{
    platform::ManualClock clock;
    Recorded rec;
    TestVerbs verbs;
    bool fail = false;
    verbs["connect"] = [&](const TestAction&) {
        if (fail)
            throw std::invalid_argument("port");
        return true;
    };
    TestActionRunner runner(ParseTestActions({"connect 127.0.0.1 5000 op s3cret 0 1 2 3"}), verbs, clock, rec.Sink());
    EXPECT_EQ(runner.Tick(), TestActionRunner::State::Finished);
    fail = true;
    TestActionRunner failing(ParseTestActions({"connect 127.0.0.1 x op s3cret"}), verbs, clock, rec.Sink());
    EXPECT_EQ(failing.Tick(), TestActionRunner::State::GaveUp);
    ASSERT_EQ(rec.report.size(), 2u);
    EXPECT_EQ(rec.report[0].rfind("done ", 0), 0u);
    for (const auto& line : rec.report) {
        EXPECT_NE(line.find("connect"), std::string::npos) << line;
        EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
    }
}

TEST(TestActions, AStepIsTriedAgainUntilItHoldsThenTheNextRuns)
{
    platform::ManualClock clock;
    Recorded rec;
    int tries = 0;
    std::vector<std::string> done;
    TestVerbs verbs;
    verbs["wait"] = [&](const TestAction&) { return ++tries == 3; };
    verbs["press"] = [&](const TestAction& a) {
        done.push_back(a.argument);
        return true;
    };
    TestActionRunner runner(ParseTestActions({"press a", "wait", "press b"}), verbs, clock, rec.Sink());
    EXPECT_EQ(runner.Tick(), TestActionRunner::State::Running);
    EXPECT_EQ(runner.Tick(), TestActionRunner::State::Running);
    EXPECT_EQ(runner.Tick(), TestActionRunner::State::Running);
    EXPECT_EQ(done, std::vector<std::string>{"a"}) << "b waits for the wait";
    EXPECT_EQ(runner.Tick(), TestActionRunner::State::Running);
    EXPECT_EQ(runner.Tick(), TestActionRunner::State::Finished);
    EXPECT_EQ(tries, 3);
    EXPECT_EQ(done, (std::vector<std::string>{"a", "b"}));
    ASSERT_EQ(rec.report.size(), 3u);
    const std::string at = std::to_string(
        std::chrono::duration_cast<std::chrono::milliseconds>(clock.SteadyNow().time_since_epoch()).count());
    EXPECT_EQ(rec.report[1], "done " + at + " wait");
    // Nothing more runs once finished.
    EXPECT_EQ(runner.Tick(), TestActionRunner::State::Finished);
    EXPECT_EQ(done.size(), 2u);
}

TEST(TestActions, AStepThatNeverHoldsGivesUpAtTheLimitOnce)
{
    platform::ManualClock clock;
    Recorded rec;
    TestVerbs verbs;
    verbs["wait"] = [](const TestAction&) { return false; };
    verbs["close"] = [](const TestAction&) { return true; };
    TestActionRunner runner(ParseTestActions({"close", "wait never", "close"}), verbs, clock, rec.Sink());
    std::vector<std::string> gaveUp;
    runner.onGiveUp = [&](const TestAction& a) { gaveUp.push_back(a.line); };
    runner.Tick();
    runner.Tick(); // the wait's first try starts its time
    clock.Advance(TestActionRunner::kGiveUpAfter - std::chrono::milliseconds(1));
    EXPECT_EQ(runner.Tick(), TestActionRunner::State::Running);
    clock.Advance(std::chrono::milliseconds(1));
    EXPECT_EQ(runner.Tick(), TestActionRunner::State::GaveUp);
    EXPECT_EQ(runner.Tick(), TestActionRunner::State::GaveUp);
    EXPECT_EQ(gaveUp, std::vector<std::string>{"wait never"});
    ASSERT_EQ(rec.report.size(), 2u);
    EXPECT_EQ(rec.report.back(), "gave up at \"wait never\"");
}

TEST(TestActions, AnUnknownVerbIsReportedAndSkipped)
{
    platform::ManualClock clock;
    Recorded rec;
    int closed = 0;
    TestVerbs verbs;
    verbs["close"] = [&](const TestAction&) { return ++closed > 0; };
    TestActionRunner runner(ParseTestActions({"explode now", "close"}), verbs, clock, rec.Sink());
    runner.Tick();
    EXPECT_EQ(runner.Tick(), TestActionRunner::State::Finished);
    EXPECT_EQ(closed, 1);
    ASSERT_FALSE(rec.report.empty());
    EXPECT_EQ(rec.report.front(), "unknown action \"explode now\"");
}

TEST(TestActions, AnEmptyScriptIsFinishedAtOnce)
{
    TestActionRunner runner({}, {});
    EXPECT_EQ(runner.Current(), TestActionRunner::State::Finished);
    EXPECT_EQ(runner.Tick(), TestActionRunner::State::Finished);
}

TEST(TestHooks, AVariableIsReadOnlyBehindTheSwitch)
{
    ::setenv("ZORV_TEST_SAMPLE_HOOK", "actions.txt", 1);
    const struct {
        const char* name;
        const char* hooks; // null: unset
        const char* expected;
    } rows[] = {
        {"switch unset", nullptr, ""},
        {"switch off", "0", ""},
        {"switch a word", "yes", ""},
        {"switch on", "1", "actions.txt"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.hooks != nullptr)
            ::setenv(kTestHooksVariable, row.hooks, 1);
        else
            ::unsetenv(kTestHooksVariable);
        EXPECT_EQ(TestHookVariable("ZORV_TEST_SAMPLE_HOOK"), row.expected);
        EXPECT_EQ(TestHooksEnabled(), std::string(row.expected) != "");
    }
    ::unsetenv(kTestHooksVariable);
    EXPECT_EQ(TestHookVariable("ZORV_TEST_UNSET_HOOK"), "");
    ::unsetenv("ZORV_TEST_SAMPLE_HOOK");
}

TEST(TestActions, AnArgumentTheVerbCannotTakeEndsTheScriptWithItsReason)
{
    platform::ManualClock clock;
    Recorded rec;
    int after = 0;
    TestVerbs verbs;
    verbs["shot"] = [](const TestAction& a) { return std::stoi(a.argument) > 0; };
    verbs["close"] = [&](const TestAction&) { return ++after > 0; };
    TestActionRunner runner(ParseTestActions({"shot wide", "close"}), verbs, clock, rec.Sink());
    int gaveUp = 0;
    runner.onGiveUp = [&](const TestAction&) { ++gaveUp; };
    EXPECT_EQ(runner.Tick(), TestActionRunner::State::GaveUp);
    EXPECT_EQ(runner.Tick(), TestActionRunner::State::GaveUp);
    EXPECT_EQ(after, 0);
    EXPECT_EQ(gaveUp, 1);
    ASSERT_EQ(rec.report.size(), 1u);
    EXPECT_EQ(rec.report[0].rfind("bad action \"shot wide\": ", 0), 0u) << rec.report[0];
}

} // namespace app

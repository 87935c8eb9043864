#pragma once

// The one gate of the programs' test hooks, and the runner of their test-action scripts.
//
// A script is lines of a verb and its argument ("wait-title Готово"); blank lines and lines
// starting with '#' are skipped. At each tick the runner tries the current step: a step
// that does not hold yet is tried again at the next tick, until the one give-up limit. Each
// program registers a table of its verbs; the runner reports every step done, a give-up and
// an unknown verb, one line each, on the standard error stream:
//   test driver: done <steady clock ms> <line>
//   test driver: gave up at "<line>"
//   test driver: unknown action "<line>"
//   test driver: bad action "<line>": <reason>   (an argument the verb cannot take; the end)

#include "platform/clock.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace app {

// Every test hook of the programs acts only when this is "1": a hook that answers boxes or
// dialogs must never be switched on by a user's environment by accident.
inline constexpr char kTestHooksVariable[] = "ZORV_TEST_HOOKS";
// The hooks' variables, one list for every program:
inline constexpr char kTestActionsVariable[] = "ZORV_TEST_ACTIONS";       // a script of user actions
inline constexpr char kHandheldRecordVariable[] = "ZORV_HANDHELD_RECORD"; // what the handheld steps saw
inline constexpr char kTimeScaleVariable[] = "ZORV_TIME_SCALE";           // Scenara, Vocalis: periods divided
inline constexpr char kConsoleTimingVariable[] = "ZORV_CONSOLE_TIMING";   // "tick,probe,keepalive,exit,answer" ms
inline constexpr char kPocketaTimingVariable[] = "ZORV_POCKETA_TIMING";   // "name=ms,..."
inline constexpr char kPocketaAudioVariable[] = "ZORV_POCKETA_AUDIO";     // "fake" or "fake:FILE"
inline constexpr char kFileAnswersVariable[] = "ZORV_TEST_FILE_ANSWERS";  // Sollix's file dialogs
inline constexpr char kSollixTimeoutsVariable[] = "ZORV_SOLLIX_TIMEOUTS"; // "<detect ms>,<reply ms>"
// The box answers and record (core/app/file_message_boxes.h) and the widget map
// (platform/qt/widget_map.h) are read under the same gate.
bool TestHooksEnabled() noexcept;
// The variable's value when the hooks are on; empty when they are off or it is not set.
std::string TestHookVariable(const char* name);

struct TestAction {
    std::string verb;
    std::string argument; // the rest of the line after the verb and one blank
    std::string line;
};

std::vector<TestAction> ParseTestActions(const std::vector<std::string>& lines);

// A verb: true when its step is done, false to try it again at the next tick.
using TestVerb = std::function<bool(const TestAction&)>;
using TestVerbs = std::map<std::string, TestVerb, std::less<>>;

class TestActionRunner {
public:
    static constexpr std::chrono::milliseconds kTick{20};
    static constexpr std::chrono::seconds kGiveUpAfter{60};

    enum class State { Running, Finished, GaveUp };

    using Report = std::function<void(const std::string& line)>;

    TestActionRunner(std::vector<TestAction> script, TestVerbs verbs,
                     platform::Clock& clock = platform::SystemClock::Instance(), Report report = {});

    // Tries the current step once; Running while steps are left.
    State Tick();
    State Current() const noexcept { return m_State; }
    // Called once when a step gives up, before the report; the program's reaction.
    std::function<void(const TestAction&)> onGiveUp;

private:
    // The action as reports show it: without what may be a password.
    static std::string Shown(const TestAction& action);
    void Write(const std::string& line) const;
    void GiveUp(const TestAction& action, const std::string& report);

    std::vector<TestAction> m_Script;
    TestVerbs m_Verbs;
    platform::Clock& m_Clock;
    Report m_Report;
    std::size_t m_Next = 0;
    bool m_Trying = false;
    bool m_InStep = false;
    platform::SteadyTime m_TryingSince{};
    State m_State = State::Running;
};

} // namespace app

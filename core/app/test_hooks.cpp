#include "core/app/test_hooks.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace app {

bool TestHooksEnabled() noexcept
{
    const char* value = std::getenv(kTestHooksVariable);
    return value != nullptr && std::string_view(value) == "1";
}

std::string TestHookVariable(const char* name)
{
    const char* value = TestHooksEnabled() ? std::getenv(name) : nullptr;
    return value != nullptr ? value : "";
}

std::vector<TestAction> ParseTestActions(const std::vector<std::string>& lines)
{
    std::vector<TestAction> script;
    for (const std::string& line : lines) {
        const auto start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#')
            continue;
        const auto blank = line.find(' ', start);
        TestAction action;
        action.verb = line.substr(start, blank == std::string::npos ? std::string::npos : blank - start);
        action.argument = blank == std::string::npos ? std::string() : line.substr(blank + 1);
        action.line = line;
        script.push_back(std::move(action));
    }
    return script;
}

TestActionRunner::TestActionRunner(std::vector<TestAction> script, TestVerbs verbs, platform::Clock& clock,
                                   Report report)
    : m_Script(std::move(script)), m_Verbs(std::move(verbs)), m_Clock(clock), m_Report(std::move(report))
{
    if (m_Script.empty())
        m_State = State::Finished;
}

std::string TestActionRunner::Shown(const TestAction& action)
{
    // A connect action carries the user's password: the report names the verb only.
    if (action.verb == "connect" && !action.argument.empty())
        return action.verb + " …";
    return action.line;
}

void TestActionRunner::Write(const std::string& line) const
{
    if (m_Report)
        m_Report(line);
    else
        std::fprintf(stderr, "test driver: %s\n", line.c_str());
}

TestActionRunner::State TestActionRunner::Tick()
{
    // A step that runs a nested event loop is not tried again from inside it.
    if (m_State != State::Running || m_InStep)
        return m_State;
    const TestAction& action = m_Script[m_Next];
    const auto now = m_Clock.SteadyNow();
    if (!m_Trying) {
        m_Trying = true;
        m_TryingSince = now;
    }
    bool done = true;
    if (const auto verb = m_Verbs.find(action.verb); verb == m_Verbs.end()) {
        Write("unknown action \"" + Shown(action) + "\"");
    } else {
        m_InStep = true;
        try {
            done = verb->second(action);
        } catch (const std::logic_error& error) {
            // A bad argument ("shot a.png wide 320") ends the script. What the program throws
            // on an action leaves here as it leaves a user's click, to the program's handler.
            m_InStep = false;
            GiveUp(action, "bad action \"" + Shown(action) + "\": " + error.what());
            return m_State;
        }
        m_InStep = false;
    }
    if (done) {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(m_Clock.SteadyNow().time_since_epoch());
        Write("done " + std::to_string(ms.count()) + " " + Shown(action));
        m_Trying = false;
        if (++m_Next == m_Script.size())
            m_State = State::Finished;
        return m_State;
    }
    if (now - m_TryingSince >= kGiveUpAfter)
        GiveUp(action, "gave up at \"" + Shown(action) + "\"");
    return m_State;
}

void TestActionRunner::GiveUp(const TestAction& action, const std::string& report)
{
    m_State = State::GaveUp;
    if (onGiveUp)
        onGiveUp(action);
    Write(report);
}

} // namespace app

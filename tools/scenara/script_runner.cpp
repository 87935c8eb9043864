#include "tools/scenara/script_runner.h"

#include "tools/scenara/scenara_strings.h"
#include "tools/scenara/script_output.h"
#include "tools/scenara/station_codec.h"

#include <cerrno>

namespace scenara {

CScriptRunner::CScriptRunner(IStationPort& station, platform::Clock& clock, LogTarget log, CRunOutput& output,
                             std::chrono::milliseconds second)
    : m_Station(station), m_Clock(clock), m_Log(std::move(log)), m_Output(output), m_Second(second)
{
}

void CScriptRunner::ExecuteStepList(const StepList& steps)
{
    int number = 0;
    for (const ScriptStep& step : steps) {
        ++number;
        std::string header = Text(ids::kStepHeader);
        for (int outer : m_Path)
            header += std::to_string(outer) + ".";
        header += std::to_string(number) + " ==========";
        m_Log(header);
        m_Path.push_back(number);
        Execute(step);
        m_Path.pop_back();
    }
}

void CScriptRunner::Execute(const ScriptStep& step)
{
    if (!m_Station.IsRunning())
        throw RunError{};
    const std::optional<std::string> last = m_Station.LastDisplay();
    m_Log(Text(ids::kLastDisplay) + DisplayForLog(last.value_or(kNoDisplay)) + "'");
    // The placeholder before the first display never matches: a '?' pattern would pass a
    // step that the station has not answered.
    if (last) {
        const int index = MatchAnswer(step.answers, *last);
        if (index >= 0) {
            m_Log(TextOf(ids::kAlreadyMatches, {std::to_string(index + 1)}));
            Matched(step.answers[static_cast<std::size_t>(index)], *last);
            return;
        }
    }
    for (int attempt = 1; attempt <= step.tries; ++attempt) {
        if (!m_Station.IsRunning())
            throw RunError{};
        m_Log(TextOf(ids::kSending, {KeysForLog(step.keys), std::to_string(attempt)}));
        // Cleared before the keys go out, so an answer that comes at once is not lost.
        m_Station.ClearDisplayEvent();
        m_Station.SendKeys(step.keys);
        const platform::SteadyTime deadline = m_Clock.DeadlineAfter(m_Second * step.timeout);
        while (m_Station.WaitDisplayUntil(deadline)) {
            if (!m_Station.IsRunning())
                throw RunError{};
            m_Station.ClearDisplayEvent();
            const std::optional<std::string> display = m_Station.LastDisplay();
            if (!display)
                continue;
            m_Log(Text(ids::kArrived) + DisplayForLog(*display) + "'");
            const int index = MatchAnswer(step.answers, *display);
            if (index >= 0) {
                m_Log(TextOf(ids::kMatched, {std::to_string(index + 1)}));
                Matched(step.answers[static_cast<std::size_t>(index)], *display);
                return;
            }
        }
    }
    throw RunError{Text(ids::kNoMatch)};
}

void CScriptRunner::Matched(const ScriptAnswer& answer, const std::string& display)
{
    if (answer.output && !m_Output.AppendLine(display)) {
        const int code = errno;
        throw RunError{Text(ids::kOutputWriteError) + m_Output.Path().string(), true, code};
    }
    if (answer.hasSteps)
        ExecuteStepList(answer.steps);
}

} // namespace scenara

#pragma once

// Runs a parsed script against a station: for each step, unless the last display already
// matches, send the keys and wait for a matching display, once per try; matched displays
// marked '>' go to the output file, and a matched answer's sub-steps run next.

#include "platform/clock.h"
#include "tools/scenara/script.h"
#include "tools/scenara/script_output.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace scenara {

// What the runner needs of the station link.
class IStationPort {
public:
    virtual ~IStationPort() = default;
    // False once the run is being stopped (by the user, the end, or a failed send).
    virtual bool IsRunning() const = 0;
    // Sends the key request; throws ErrorXML when the link fails.
    virtual void SendKeys(const std::string& keys) = 0;
    virtual void ClearDisplayEvent() = 0;
    // Waits until a display arrives (or the run is stopped); false when the deadline passed.
    virtual bool WaitDisplayUntil(platform::SteadyTime deadline) = 0;
    // The latest display; nullopt before the first one arrived.
    virtual std::optional<std::string> LastDisplay() const = 0;
};

// Why a run ended before its end. An empty text: stopped, nothing to say. With a code the
// text is logged as an error line.
struct RunError {
    std::string text;
    bool hasCode = false;
    int code = 0;
};

using LogTarget = std::function<void(const std::string&)>;

class CScriptRunner {
public:
    // `second` is one script second (a time scale shortens it for tests).
    CScriptRunner(IStationPort& station, platform::Clock& clock, LogTarget log, CRunOutput& output,
                  std::chrono::milliseconds second = std::chrono::seconds(1));

    // Throws RunError.
    void ExecuteStepList(const StepList& steps);

private:
    void Execute(const ScriptStep& step);
    void Matched(const ScriptAnswer& answer, const std::string& display);

    IStationPort& m_Station;
    platform::Clock& m_Clock;
    LogTarget m_Log;
    CRunOutput& m_Output;
    std::chrono::milliseconds m_Second;
    std::vector<int> m_Path; // step numbers of the enclosing steps, for the log
};

} // namespace scenara

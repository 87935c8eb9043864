#pragma once

// Replay of a recorded scenario file: each line, after its delay, becomes a received frame in
// the inbound queue, exactly as the server sinks deliver them. The file plays over and over.
//
// A line: "delay channel:module:slot:address:subcommand data..." with the delay in ms and up
// to 20 data numbers in hexadecimal; lines that do not name a slot 0..7 and an address 1..32
// are skipped (so '#' lines act as comments).

#include "core/bus/pack_frame.h"
#include "movix/model/lift_view_sink.h"
#include "movix/model/wait_frame_queue.h"
#include "platform/clock.h"
#include "platform/timer.h"

#include <atomic>
#include <cstdint>
#include <fstream>
#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

// Longest line, in characters before its line break; a longer line ends the replay.
inline constexpr std::size_t kScenarioMaxLine = 198;

// One parsed line: the frame to queue after the delay, or nothing (a skipped line).
struct ScenarioStep {
    std::int64_t delayMs = 0;
    CPackFrame frame;
};
std::optional<ScenarioStep> ParseScenarioLine(std::string_view line);

enum class ScenarioRead { Line, EndOfFile, TooLong };
// Reads one line up to its LF (a CR before it is dropped). EndOfFile also for a last line
// without a line break, which is never replayed.
ScenarioRead ReadScenarioLine(std::istream& in, std::string& line);

class ScenarioReplay {
public:
    ScenarioReplay(CWaitFrameQueue& inbound, platform::Clock& clock = platform::SystemClock::Instance());
    ~ScenarioReplay();
    ScenarioReplay(const ScenarioReplay&) = delete;
    ScenarioReplay& operator=(const ScenarioReplay&) = delete;

    // Opens the file and starts the replay thread. False when the file cannot be opened (box
    // 6054 with the name) or the thread cannot start (the system error), both through `sink`.
    bool Start(const std::string& path, LiftViewSink& sink);
    // Ends the replay at once, also during a delay.
    void Stop();
    bool IsRunning() const noexcept { return m_Running.load(); }
    // Frames queued so far (tests).
    std::uint64_t QueuedCount() const noexcept { return m_Queued.load(); }
    // Passes through the file that have ended (tests).
    std::uint64_t PassCount() const noexcept { return m_Passes.load(); }

private:
    void Run();

    CWaitFrameQueue& m_Inbound;
    platform::Clock& m_Clock;
    platform::Timer m_Timer;
    std::string m_Path;
    std::ifstream m_Stream;
    std::atomic<bool> m_Running{false};
    std::atomic<std::uint64_t> m_Queued{0};
    std::atomic<std::uint64_t> m_Passes{0};
    std::thread m_Thread;
};

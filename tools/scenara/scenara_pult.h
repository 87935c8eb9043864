#pragma once

// The station link of one run: the device tree and the server link (registered as
// "Scenara"), the script thread (identify, then parse and run the script) and the keep-alive
// thread. Answers are decoded on the link's reader thread as they arrive.
//
// Sends from the three threads that send (script, keep-alive, the caller of Stop) go through
// one lock, so packs never mix in the slot's frame. Stop may be called from any thread, any
// number of times: the first call ends the run, the others find nothing to do.

#include "core/bus/error_xml.h"
#include "core/link/pult_link.h"
#include "platform/clock.h"
#include "platform/event.h"
#include "platform/timer.h"
#include "tools/scenara/script_runner.h"
#include "tools/scenara/station_codec.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

inline constexpr char kScenaraProgramTag[] = "Scenara";

namespace scenara {

// Every period of a run; the defaults are the station protocol's.
struct ScenaraTiming {
    std::chrono::milliseconds identifyWait{5000};
    int identifyTries = 3;
    std::chrono::milliseconds keepAlive{20000};
    std::chrono::milliseconds second{1000}; // one second of a step's timeout

    // Every period divided by `scale` (at least 1 ms each); scale 1 or less changes nothing.
    ScenaraTiming Scaled(int scale) const;
};

// The run log's error line: text + ": %d (0x%x) - %s" (code -1: the last system error).
std::string ErrorLine(std::string_view text, int code);

struct ScenaraPultSetup {
    PultSwitches switches;
    std::string script = "Scenara.Scr";
    std::filesystem::path output = "Scenara.Out";
    bool windowMode = false; // logs that the station is being identified
    ScenaraTiming timing;
    platform::Clock* clock = nullptr; // null: the system clock
    ServerLinkOptions server;

    LogTarget log; // every log line of the run
    // A start failure (the box and then the error line).
    std::function<void(const ErrorXML&)> reportStartError;
    // Every display as it arrives (32 bytes, windows-1251); on the link's reader thread.
    std::function<void(const std::string&)> displayArrived;
    // The run ended by itself: before the link stops, then after it stopped, with the result.
    // On the script thread.
    std::function<void()> runEnding;
    std::function<void(bool failed)> runEnded;
};

class CScenaraPult final : private IStationPort {
public:
    explicit CScenaraPult(ScenaraPultSetup setup);
    ~CScenaraPult() override;
    CScenaraPult(const CScenaraPult&) = delete;
    CScenaraPult& operator=(const CScenaraPult&) = delete;

    // The unit of the next Start (window mode changes it between runs).
    void SetSwitches(const PultSwitches& switches);
    // Builds the tree and the link anew and starts both threads; false (reported through
    // reportStartError, the link stopped) when that failed.
    bool Start();
    // Sends the leave request, ends both threads and the link. True for the call that ended
    // a run.
    bool Stop();
    // The user's abort: stops a run that has not come to its end and gives true; a run that
    // has (its result logged, or no run at all) is left as it is: false.
    bool Abort();

    bool IsRunning() const override { return m_Running.load() && !m_SendFailed.load() && !m_LinkLost.load(); }
    bool Failed() const noexcept { return m_Failed.load(); }
    std::optional<StationIdentity> Identity() const;

private:
    // IStationPort
    void SendKeys(const std::string& keys) override;
    void ClearDisplayEvent() override { m_DisplayEvent.Reset(); }
    bool WaitDisplayUntil(platform::SteadyTime deadline) override;
    std::optional<std::string> LastDisplay() const override;

    void OnStationReply(const CPackFrame& frame);
    void ScriptThread();
    void KeepAliveThread();
    void Identify();
    // The run comes to its end now unless an abort came first; false then.
    bool Conclude();
    // The server went away (on the link's delivery thread).
    void OnLinkLost();
    // Nothing goes out once the run is stopped, but the leave request (`evenStopped`).
    void Send(int kind, const std::vector<std::uint8_t>& data, int subCommand, int tail, bool evenStopped = false);
    // Arms the keep-alive unless the run is stopped (Stop's wake-up must not be overwritten).
    void ArmKeepAlive(platform::Duration due);
    void Log(const std::string& text) const;

    ScenaraPultSetup m_Setup;
    platform::Clock& m_Clock;
    PultSwitches m_Switches;

    std::mutex m_StopLock;  // one Stop at a time
    std::mutex m_SendLock;  // the slot's frame: add and flush as one
    std::mutex m_TimerLock; // the running flag's clearing and the keep-alive's arming
    std::unique_ptr<PultLink> m_Link;
    std::thread m_ScriptThread;
    std::thread m_KeepAliveThread;
    std::atomic<std::thread::id> m_ScriptThreadId{};

    std::atomic<bool> m_Running{false};
    std::atomic<bool> m_Failed{false};
    std::atomic<bool> m_SendFailed{false}; // the keep-alive thread's send failed
    std::atomic<bool> m_LinkLost{false};   // the server went away: nothing more goes out
    std::mutex m_EndLock;                  // the run's end against the user's abort
    bool m_Concluded = false;              // under m_EndLock
    bool m_Aborting = false;               // under m_EndLock
    std::optional<ErrorXML> m_SendFailure; // under m_DataLock

    mutable std::mutex m_DataLock; // the display, the identity and the send failure
    std::optional<std::string> m_Display;
    std::optional<StationIdentity> m_Identity;

    platform::Event m_IdentifyEvent;
    platform::Event m_DisplayEvent;
    platform::Timer m_KeepAliveTimer;
};

} // namespace scenara

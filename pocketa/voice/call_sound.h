#pragma once

// The call sound: our own ring, played in a loop on an audio output while it is on (a lift
// calls the dispatcher and the connection's ring option is set). Turning it on again while it
// plays changes nothing, so the ring never stutters. It gives the output up while the voice
// link holds its own (the link's output goes through Guard) and starts the ring again after.
// An output that will not open is tried again after 1, 2, 4 ... 60 s; the first failure of a
// run of them writes one line to the log.

#include "pocketa/voice/audio_device.h"
#include "platform/clock.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

namespace pocketa::voice {

class CallSound {
public:
    // One cycle of the ring: two short bursts of a two-tone chord, then a pause; whole blocks.
    static const std::vector<std::int16_t>& Ring();

    static constexpr std::chrono::seconds kFirstRetry{1};
    static constexpr std::chrono::seconds kLongestRetry{60};

    explicit CallSound(std::unique_ptr<IAudioOut> out, int device = -1,
                       platform::Clock& clock = platform::SystemClock::Instance());
    ~CallSound();
    CallSound(const CallSound&) = delete;
    CallSound& operator=(const CallSound&) = delete;

    // The output device (a number the backend does not know takes its default); used from the
    // next opening on.
    void SetDevice(int device);
    // On: loops the ring from its start unless it plays already. Off: stops within one block.
    void SetOn(bool on);
    bool On() const;
    // While yielding the output is closed; returns once it is. The ring starts again after.
    void SetYield(bool yield);
    // The output is open and the ring goes to it.
    bool Playing() const;
    // Blocks written so far.
    int BlocksWritten() const;

    // The voice link's output: opening it makes the call sound yield, closing it ends that.
    std::unique_ptr<IAudioOut> Guard(std::unique_ptr<IAudioOut> linkOut);

    // One block per period (120 ms; tests shorten it).
    void SetBlockPeriod(std::chrono::milliseconds period);
    // Where the line of a failed opening goes (any thread); set before the sound is on.
    void SetLog(std::function<void(std::string_view line)> log);

private:
    void Run();
    bool Wanted() const { return m_On && m_Yields == 0 && !m_Quit; }
    // Waits on the clock until the deadline or until the sound is no longer wanted.
    void WaitWanted(std::unique_lock<std::mutex>& lock, platform::SteadyTime deadline);
    void OpenFailed(std::unique_lock<std::mutex>& lock, int device, int code);

    std::unique_ptr<IAudioOut> m_Out;
    platform::Clock& m_Clock;
    std::function<void(std::string_view)> m_Log;
    std::array<WaveBuffer, kWaveBuffers> m_Buffers;

    mutable std::mutex m_Lock;
    std::condition_variable m_Changed;
    int m_Device;
    bool m_On = false;
    int m_Yields = 0; // guards of open link outputs, and SetYield
    bool m_Quit = false;
    bool m_Open = false;
    bool m_Opening = false;
    int m_Written = 0;
    std::chrono::milliseconds m_Period{120};
    std::chrono::seconds m_Retry{0}; // the wait after the last failed opening; 0: none failed
    platform::SteadyTime m_NextTry{};
    std::thread m_Thread;
};

} // namespace pocketa::voice

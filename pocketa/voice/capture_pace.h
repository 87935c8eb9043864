#pragma once

// The capture loop of the sound engine, apart from the backend: it reads 120-ms blocks from a
// source and hands each on, at most one per 120 ms of the clock. A block whose time has not
// come waits for it, so a device that never blocks (ALSA's null device, a card that hands its
// buffer at once) is read 8.33 times a second like any other, not in a loop; a device that
// falls behind is read as soon as it has samples, without a burst after a long stall.

#include "pocketa/voice/audio_device.h"
#include "platform/clock.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace pocketa::voice {

// A capture device as the loop sees it.
class ICaptureSource {
public:
    virtual ~ICaptureSource() = default;
    // Waits at most `timeoutMs` for samples; a negative result is an error (then recovered).
    virtual int Wait(int timeoutMs) = 0;
    // Reads up to `frames` samples into `into`: how many, -EAGAIN for none, or -errno.
    virtual long Read(std::uint8_t* into, unsigned long frames) = 0;
    // After an error: 0 to go on, negative to end the capture.
    virtual int Recover(int error) = 0;
};

inline constexpr std::chrono::milliseconds kBlockTime{120};

class CapturePace {
public:
    explicit CapturePace(platform::Clock& clock = platform::SystemClock::Instance()) : m_Clock(clock) { }

    // Reads and hands on blocks until Stop (or an error the source cannot recover from).
    void Run(ICaptureSource& source, const IAudioIn::BlockReady& onBlock);
    // Ends Run: a wait for the next block's time ends at once. Run may be called again after it.
    void Stop();
    // Allows Run again after Stop.
    void Reset();

private:
    // Waits until `due` or Stop; false after Stop.
    bool WaitUntil(platform::SteadyTime due);

    platform::Clock& m_Clock;
    std::mutex m_Lock;
    std::condition_variable m_Wake;
    bool m_Stop = false;
};

} // namespace pocketa::voice

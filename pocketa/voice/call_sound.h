#pragma once

// The call sound: our own ring, played in a loop on an audio output while it is on (a lift
// calls the dispatcher and the connection's ring option is set). Turning it on again while it
// plays changes nothing, so the ring never stutters. It gives the output up while the voice
// link holds its own (the link's output goes through Guard) and starts the ring again after.

#include "pocketa/voice/audio_device.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace pocketa::voice {

class CallSound {
public:
    // One cycle of the ring: two short bursts of a two-tone chord, then a pause; whole blocks.
    static const std::vector<std::int16_t>& Ring();

    explicit CallSound(std::unique_ptr<IAudioOut> out, int device = -1);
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

private:
    void Run();
    bool Wanted() const { return m_On && m_Yields == 0 && !m_Quit; }

    std::unique_ptr<IAudioOut> m_Out;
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
    std::thread m_Thread;
};

} // namespace pocketa::voice

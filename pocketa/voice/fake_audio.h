#pragma once

// Audio without a sound card: capture reads PCM from memory or a raw file (8 kHz mono s16le),
// looping it, either block by block on the caller's demand or paced every 120 ms by its own
// thread; playback records every block written and can keep buffers busy to show drops.

#include "platform/clock.h"
#include "pocketa/voice/audio_device.h"

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

namespace pocketa::voice {

class FakeAudioIn final : public IAudioIn {
public:
    explicit FakeAudioIn(int devices = 1, platform::Clock& clock = platform::SystemClock::Instance())
        : m_Devices(devices), m_Clock(clock)
    {
    }
    ~FakeAudioIn() override;

    // The samples capture takes from (looped); silence when empty.
    void SetSource(std::vector<std::int16_t> samples);
    // False when the file cannot be read.
    bool LoadRawFile(const std::string& path);
    // With pacing on, Start runs a thread that delivers one block every periodMs.
    void SetPaced(bool paced, int periodMs = 120);

    // Delivers the next block now on the caller's thread; false when not started.
    bool DeliverBlock();

    int DeviceCount() const override { return m_Devices; }
    int Open(int device, BlockReady onBlock) override;
    int Start() override;
    void Close() override;

    int OpenedDevice() const { return m_OpenedDevice; }
    int BlocksDelivered() const { return m_Delivered; }

private:
    void NextBlock(std::uint8_t* out);

    int m_Devices;
    platform::Clock& m_Clock;
    int m_OpenedDevice = -2;
    std::vector<std::int16_t> m_Source;
    std::size_t m_Position = 0;
    BlockReady m_OnBlock;
    std::mutex m_Mutex; // serialises deliveries against Close
    std::condition_variable m_Wake;
    bool m_Started = false;
    bool m_Paced = false;
    int m_PeriodMs = 120;
    std::thread m_Thread;
    std::atomic<int> m_Delivered{0};
};

class FakeAudioOut final : public IAudioOut {
public:
    explicit FakeAudioOut(int devices = 1) : m_Devices(devices) { }
    ~FakeAudioOut() override;

    // While holding, written buffers stay busy (not done) until ReleaseAll.
    void SetHolding(bool hold);
    void ReleaseAll();
    // Every block written is also appended to this raw file (empty: none).
    void SetRecordFile(const std::string& path);

    int DeviceCount() const override { return m_Devices; }
    int Open(int device) override;
    int Write(WaveBuffer& buffer) override;
    void Close() override;

    int OpenedDevice() const { return m_OpenedDevice; }
    // Openings tried, failed ones (no device) among them.
    int OpenTries() const { return m_OpenTries; }
    std::vector<std::vector<std::uint8_t>> Played() const;
    // Waits up to timeoutMs for at least count blocks; the count played.
    std::size_t WaitPlayed(std::size_t count, int timeoutMs) const;

private:
    int m_Devices;
    int m_OpenedDevice = -2;
    std::atomic<int> m_OpenTries{0};
    bool m_Holding = false;
    mutable std::mutex m_Mutex;
    mutable std::condition_variable m_Changed;
    std::vector<std::vector<std::uint8_t>> m_Played;
    std::vector<WaveBuffer*> m_Held;
    std::FILE* m_Record = nullptr;
};

} // namespace pocketa::voice

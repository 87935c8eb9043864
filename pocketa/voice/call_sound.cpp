#include "pocketa/voice/call_sound.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string>

namespace pocketa::voice {

namespace {

constexpr int kRingBlocks = 20;     // 2.4 s
constexpr int kBurstSamples = 3200; // 0.4 s
constexpr int kGapSamples = 1600;   // 0.2 s between the bursts
constexpr int kEdgeSamples = 80;    // 10 ms fade in and out: no clicks
constexpr double kAmplitude = 5000; // each of the two tones

std::vector<std::int16_t> MakeRing()
{
    std::vector<std::int16_t> ring(static_cast<std::size_t>(kRingBlocks) * kBlockSamples, 0);
    for (int burst = 0; burst < 2; ++burst) {
        const int start = burst * (kBurstSamples + kGapSamples);
        for (int i = 0; i < kBurstSamples; ++i) {
            const double t = static_cast<double>(i) / kSampleRate;
            const double edge = std::min({1.0, double(i) / kEdgeSamples, double(kBurstSamples - 1 - i) / kEdgeSamples});
            const double v = kAmplitude * edge *
                (std::sin(2 * std::numbers::pi * 660 * t) + std::sin(2 * std::numbers::pi * 880 * t));
            ring[static_cast<std::size_t>(start + i)] = static_cast<std::int16_t>(std::lround(v));
        }
    }
    return ring;
}

// Gives the call sound's output up while the voice link's output is open.
class GuardedOut final : public IAudioOut {
public:
    GuardedOut(CallSound& sound, std::unique_ptr<IAudioOut> inner) : m_Sound(sound), m_Inner(std::move(inner)) { }
    ~GuardedOut() override { Release(); }
    int DeviceCount() const override { return m_Inner->DeviceCount(); }
    int Open(int device) override
    {
        if (!m_Holding) {
            m_Sound.SetYield(true);
            m_Holding = true;
        }
        const int rc = m_Inner->Open(device);
        if (rc != 0)
            Release();
        return rc;
    }
    int Write(WaveBuffer& buffer) override { return m_Inner->Write(buffer); }
    void Close() override
    {
        m_Inner->Close();
        Release();
    }

private:
    void Release()
    {
        if (m_Holding) {
            m_Holding = false;
            m_Sound.SetYield(false);
        }
    }
    CallSound& m_Sound;
    std::unique_ptr<IAudioOut> m_Inner;
    bool m_Holding = false;
};

} // namespace

const std::vector<std::int16_t>& CallSound::Ring()
{
    static const std::vector<std::int16_t> ring = MakeRing();
    return ring;
}

CallSound::CallSound(std::unique_ptr<IAudioOut> out, int device, platform::Clock& clock)
    : m_Out(std::move(out)), m_Clock(clock), m_Device(device)
{
    m_Thread = std::thread([this] { Run(); });
}

CallSound::~CallSound()
{
    {
        std::lock_guard lock(m_Lock);
        m_Quit = true;
    }
    m_Changed.notify_all();
    m_Thread.join();
}

void CallSound::SetDevice(int device)
{
    std::lock_guard lock(m_Lock);
    m_Device = device;
}

void CallSound::SetOn(bool on)
{
    {
        std::lock_guard lock(m_Lock);
        m_On = on;
    }
    m_Changed.notify_all();
}

bool CallSound::On() const
{
    std::lock_guard lock(m_Lock);
    return m_On;
}

void CallSound::SetYield(bool yield)
{
    std::unique_lock lock(m_Lock);
    m_Yields = std::max(0, m_Yields + (yield ? 1 : -1));
    m_Changed.notify_all();
    if (yield)
        m_Changed.wait(lock, [this] { return !m_Open && !m_Opening; });
}

bool CallSound::Playing() const
{
    std::lock_guard lock(m_Lock);
    return m_Open;
}

int CallSound::BlocksWritten() const
{
    std::lock_guard lock(m_Lock);
    return m_Written;
}

void CallSound::SetBlockPeriod(std::chrono::milliseconds period)
{
    std::lock_guard lock(m_Lock);
    m_Period = std::max(period, std::chrono::milliseconds(1));
}

void CallSound::SetLog(std::function<void(std::string_view line)> log)
{
    std::lock_guard lock(m_Lock);
    m_Log = std::move(log);
}

void CallSound::WaitWanted(std::unique_lock<std::mutex>& lock, platform::SteadyTime deadline)
{
    while (Wanted() && m_Clock.SteadyNow() < deadline)
        m_Clock.WaitUntil(m_Changed, lock, deadline);
}

void CallSound::OpenFailed(std::unique_lock<std::mutex>& lock, int device, int code)
{
    if (m_Retry.count() == 0 && m_Log) {
        const std::string line = "CallSound: звуковой вывод " + std::to_string(device) +
            " не открывается: " + std::to_string(code) + "; новые попытки через 1, 2, 4 ... 60 с";
        const auto log = m_Log;
        lock.unlock();
        log(line);
        lock.lock();
    }
    m_Retry = m_Retry.count() == 0 ? std::chrono::seconds(kFirstRetry) : std::min(m_Retry * 2, kLongestRetry);
    m_NextTry = m_Clock.DeadlineAfter(m_Retry);
}

std::unique_ptr<IAudioOut> CallSound::Guard(std::unique_ptr<IAudioOut> linkOut)
{
    return std::make_unique<GuardedOut>(*this, std::move(linkOut));
}

void CallSound::Run()
{
    // Up to this many blocks are written ahead of the time they play.
    constexpr int kLead = 2;
    const std::vector<std::int16_t>& ring = Ring();
    const std::size_t ringBlocks = ring.size() / kBlockSamples;
    std::size_t next = 0; // block of the ring
    auto due = m_Clock.SteadyNow();
    std::unique_lock lock(m_Lock);
    while (!m_Quit) {
        if (!Wanted()) {
            if (m_Open) {
                lock.unlock();
                m_Out->Close();
                lock.lock();
                m_Open = false;
                m_Changed.notify_all();
                continue;
            }
            m_Changed.wait(lock, [this] { return Wanted() || m_Quit; });
            continue;
        }
        const auto period = m_Period;
        if (!m_Open && m_Clock.SteadyNow() < m_NextTry) {
            WaitWanted(lock, m_NextTry);
            continue;
        }
        if (!m_Open) {
            const int device = m_Device;
            m_Opening = true;
            lock.unlock();
            const int rc = m_Out->Open(device);
            lock.lock();
            m_Opening = false;
            m_Changed.notify_all();
            if (rc != 0) {
                // The device is busy or missing: no sound, another try after a while.
                OpenFailed(lock, device, rc);
                continue;
            }
            m_Retry = std::chrono::seconds(0);
            m_Open = true;
            for (WaveBuffer& b : m_Buffers)
                b.done = true;
            next = 0;
            due = m_Clock.SteadyNow();
            m_Changed.notify_all();
            if (!Wanted())
                continue; // closed again at the top of the loop
        }
        if (m_Clock.SteadyNow() < due - kLead * period) {
            WaitWanted(lock, due - kLead * period);
            continue;
        }
        const auto free =
            std::find_if(m_Buffers.begin(), m_Buffers.end(), [](const WaveBuffer& b) { return b.done.load(); });
        if (free == m_Buffers.end()) {
            WaitWanted(lock, m_Clock.DeadlineAfter(period / 4));
            continue;
        }
        WaveBuffer& buffer = *free;
        buffer.done = false;
        buffer.length = kBlockBytes;
        std::memcpy(buffer.data.data(), ring.data() + next * kBlockSamples, kBlockBytes);
        next = (next + 1) % ringBlocks;
        due += period;
        lock.unlock();
        const bool written = m_Out->Write(buffer) == 0;
        lock.lock();
        if (!written)
            buffer.done = true;
        else
            ++m_Written;
    }
    if (m_Open) {
        lock.unlock();
        m_Out->Close();
        lock.lock();
        m_Open = false;
        m_Changed.notify_all();
    }
}

} // namespace pocketa::voice

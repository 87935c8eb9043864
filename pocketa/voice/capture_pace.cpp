#include "pocketa/voice/capture_pace.h"

#include <cerrno>

namespace pocketa::voice {

namespace {

// How far behind its time the next block may fall before the pace starts again from now.
constexpr int kMaxLagBlocks = kWaveBuffers;

} // namespace

void CapturePace::Run(ICaptureSource& source, const IAudioIn::BlockReady& onBlock)
{
    std::uint8_t block[kBlockBytes];
    unsigned long have = 0;
    auto due = m_Clock.SteadyNow();
    for (;;) {
        // A new block is read once its time has come.
        if (have == 0 && !WaitUntil(due))
            return;
        {
            std::lock_guard<std::mutex> guard(m_Lock);
            if (m_Stop)
                return;
        }
        if (source.Wait(50) < 0 && source.Recover(-EPIPE) < 0)
            return;
        const long n = source.Read(block + have * 2, static_cast<unsigned long>(kBlockSamples) - have);
        if (n == -EAGAIN)
            continue;
        if (n < 0) {
            if (source.Recover(static_cast<int>(n)) < 0)
                return;
            continue;
        }
        have += static_cast<unsigned long>(n);
        if (have < static_cast<unsigned long>(kBlockSamples))
            continue;
        onBlock(block, kBlockBytes);
        have = 0;
        due += kBlockTime;
        const auto now = m_Clock.SteadyNow();
        if (due < now - kMaxLagBlocks * kBlockTime)
            due = now;
    }
}

bool CapturePace::WaitUntil(platform::SteadyTime due)
{
    std::unique_lock<std::mutex> lock(m_Lock);
    while (!m_Stop && m_Clock.SteadyNow() < due)
        m_Clock.WaitUntil(m_Wake, lock, due);
    return !m_Stop;
}

void CapturePace::Stop()
{
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        m_Stop = true;
    }
    m_Wake.notify_all();
}

void CapturePace::Reset()
{
    std::lock_guard<std::mutex> guard(m_Lock);
    m_Stop = false;
}

} // namespace pocketa::voice

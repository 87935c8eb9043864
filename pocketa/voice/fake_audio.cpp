#include "pocketa/voice/fake_audio.h"
#include "platform/file_writer.h"

#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>

namespace pocketa::voice {

FakeAudioIn::~FakeAudioIn() { Close(); }

void FakeAudioIn::SetSource(std::vector<std::int16_t> samples)
{
    std::lock_guard lock(m_Mutex);
    m_Source = std::move(samples);
    m_Position = 0;
}

bool FakeAudioIn::LoadRawFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    SetSource(std::move(samples));
    return true;
}

void FakeAudioIn::SetPaced(bool paced, int periodMs)
{
    m_Paced = paced;
    m_PeriodMs = periodMs;
}

void FakeAudioIn::NextBlock(std::uint8_t* out)
{
    std::int16_t samples[kBlockSamples] = {};
    if (!m_Source.empty()) {
        for (int i = 0; i < kBlockSamples; ++i) {
            samples[i] = m_Source[m_Position];
            m_Position = (m_Position + 1) % m_Source.size();
        }
    }
    std::memcpy(out, samples, kBlockBytes);
}

bool FakeAudioIn::DeliverBlock()
{
    std::lock_guard lock(m_Mutex);
    if (!m_Started || !m_OnBlock)
        return false;
    std::uint8_t block[kBlockBytes];
    NextBlock(block);
    m_OnBlock(block, kBlockBytes);
    ++m_Delivered;
    return true;
}

int FakeAudioIn::Open(int device, BlockReady onBlock)
{
    Close();
    std::lock_guard lock(m_Mutex);
    if (m_Devices <= 0)
        return 2; // no device
    m_OpenedDevice = (device >= 0 && device < m_Devices) ? device : -1;
    m_OnBlock = std::move(onBlock);
    return 0;
}

int FakeAudioIn::Start()
{
    {
        std::lock_guard lock(m_Mutex);
        if (!m_OnBlock)
            return 5;
        m_Started = true;
    }
    if (m_Paced) {
        m_Thread = std::thread([this] {
            std::unique_lock lock(m_Mutex);
            platform::SteadyTime next = m_Clock.SteadyNow();
            while (m_Started) {
                next += std::chrono::milliseconds(m_PeriodMs);
                while (m_Started && m_Clock.SteadyNow() < next)
                    m_Clock.WaitUntil(m_Wake, lock, next);
                if (!m_Started)
                    break;
                std::uint8_t block[kBlockBytes];
                NextBlock(block);
                m_OnBlock(block, kBlockBytes);
                ++m_Delivered;
            }
        });
    }
    return 0;
}

void FakeAudioIn::Close()
{
    {
        std::lock_guard lock(m_Mutex);
        m_Started = false;
    }
    m_Wake.notify_all();
    if (m_Thread.joinable())
        m_Thread.join();
    std::lock_guard lock(m_Mutex);
    m_OnBlock = nullptr;
}

FakeAudioOut::~FakeAudioOut()
{
    Close();
    if (m_Record)
        std::fclose(m_Record);
}

void FakeAudioOut::SetHolding(bool hold)
{
    std::lock_guard lock(m_Mutex);
    m_Holding = hold;
}

void FakeAudioOut::ReleaseAll()
{
    std::lock_guard lock(m_Mutex);
    for (WaveBuffer* b : m_Held)
        b->done = true;
    m_Held.clear();
}

void FakeAudioOut::SetRecordFile(const std::string& path)
{
    std::lock_guard lock(m_Mutex);
    if (m_Record)
        std::fclose(m_Record);
    m_Record = nullptr;
    if (path.empty() || platform::ReplaceFileContent(path, {}) != 0)
        return;
    m_Record = platform::OpenStreamForAppend(path);
}

int FakeAudioOut::Open(int device)
{
    std::lock_guard lock(m_Mutex);
    ++m_OpenTries;
    if (m_Devices <= 0)
        return 2;
    m_OpenedDevice = (device >= 0 && device < m_Devices) ? device : -1;
    return 0;
}

int FakeAudioOut::Write(WaveBuffer& buffer)
{
    {
        std::lock_guard lock(m_Mutex);
        m_Played.emplace_back(buffer.data.begin(), buffer.data.begin() + buffer.length);
        if (m_Record) {
            std::fwrite(buffer.data.data(), 1, buffer.length, m_Record);
            std::fflush(m_Record);
        }
        if (m_Holding)
            m_Held.push_back(&buffer);
        else
            buffer.done = true;
    }
    m_Changed.notify_all();
    return 0;
}

void FakeAudioOut::Close() { ReleaseAll(); }

std::vector<std::vector<std::uint8_t>> FakeAudioOut::Played() const
{
    std::lock_guard lock(m_Mutex);
    return m_Played;
}

std::size_t FakeAudioOut::WaitPlayed(std::size_t count, int timeoutMs) const
{
    std::unique_lock lock(m_Mutex);
    m_Changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_Played.size() >= count; });
    return m_Played.size();
}

} // namespace pocketa::voice

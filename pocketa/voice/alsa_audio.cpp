#include "pocketa/voice/audio_device.h"

#include "pocketa/voice/capture_pace.h"

#include "platform/error_text.h"

#include <alsa/asoundlib.h>

#include <cstdarg>
#include <cstdio>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace pocketa::voice {
namespace {

constexpr unsigned kLatencyUs = 480000; // four blocks

// "default", then one plug device per sound card in card order.
std::vector<std::string> DeviceNames()
{
    std::vector<std::string> names{"default"};
    int card = -1;
    while (snd_card_next(&card) == 0 && card >= 0)
        names.push_back("plughw:" + std::to_string(card));
    return names;
}

std::string NameFor(int device, const std::vector<std::string>& names)
{
    return (device >= 0 && device < static_cast<int>(names.size())) ? names[device] : "default";
}

int OpenPcm(snd_pcm_t** pcm, const std::string& name, snd_pcm_stream_t stream)
{
    int rc = snd_pcm_open(pcm, name.c_str(), stream, SND_PCM_NONBLOCK);
    if (rc < 0)
        return -rc;
    rc = snd_pcm_set_params(*pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 1, kSampleRate, 1, kLatencyUs);
    if (rc < 0) {
        snd_pcm_close(*pcm);
        *pcm = nullptr;
        return -rc;
    }
    return 0;
}

// A capture PCM as the paced loop reads it.
class AlsaSource final : public ICaptureSource {
public:
    explicit AlsaSource(snd_pcm_t* pcm) : m_Pcm(pcm) { }
    int Wait(int timeoutMs) override { return snd_pcm_wait(m_Pcm, timeoutMs); }
    long Read(std::uint8_t* into, unsigned long frames) override
    {
        return static_cast<long>(snd_pcm_readi(m_Pcm, into, static_cast<snd_pcm_uframes_t>(frames)));
    }
    int Recover(int error) override { return snd_pcm_recover(m_Pcm, error, 1); }

private:
    snd_pcm_t* m_Pcm;
};

class AlsaIn final : public IAudioIn {
public:
    ~AlsaIn() override { Close(); }
    int DeviceCount() const override { return static_cast<int>(DeviceNames().size()); }
    int Open(int device, BlockReady onBlock) override
    {
        Close();
        m_OnBlock = std::move(onBlock);
        return OpenPcm(&m_Pcm, NameFor(device, DeviceNames()), SND_PCM_STREAM_CAPTURE);
    }
    int Start() override
    {
        if (!m_Pcm)
            return EBADF;
        const int rc = snd_pcm_start(m_Pcm);
        if (rc < 0)
            return -rc;
        m_Pace.Reset();
        m_Thread = std::thread([this] {
            AlsaSource source(m_Pcm);
            m_Pace.Run(source, m_OnBlock);
        });
        return 0;
    }
    void Close() override
    {
        m_Pace.Stop();
        if (m_Thread.joinable())
            m_Thread.join();
        if (m_Pcm) {
            snd_pcm_drop(m_Pcm);
            snd_pcm_close(m_Pcm);
            m_Pcm = nullptr;
        }
    }

private:
    snd_pcm_t* m_Pcm = nullptr;
    BlockReady m_OnBlock;
    CapturePace m_Pace; // one block per 120 ms, whatever the device
    std::thread m_Thread;
};

class AlsaOut final : public IAudioOut {
public:
    ~AlsaOut() override { Close(); }
    int DeviceCount() const override { return static_cast<int>(DeviceNames().size()); }
    int Open(int device) override
    {
        Close();
        const int rc = OpenPcm(&m_Pcm, NameFor(device, DeviceNames()), SND_PCM_STREAM_PLAYBACK);
        if (rc != 0)
            return rc;
        m_Running = true;
        m_Thread = std::thread([this] { Run(); });
        return 0;
    }
    int Write(WaveBuffer& buffer) override
    {
        if (!m_Pcm)
            return EBADF;
        {
            std::lock_guard lock(m_Mutex);
            m_Queue.push_back(&buffer);
        }
        m_Wake.notify_one();
        return 0;
    }
    void Close() override
    {
        {
            std::lock_guard lock(m_Mutex);
            m_Running = false;
        }
        m_Wake.notify_all();
        if (m_Thread.joinable())
            m_Thread.join();
        std::lock_guard lock(m_Mutex);
        for (WaveBuffer* b : m_Queue)
            b->done = true;
        m_Queue.clear();
        if (m_Pcm) {
            snd_pcm_drop(m_Pcm);
            snd_pcm_close(m_Pcm);
            m_Pcm = nullptr;
        }
    }

private:
    void Run()
    {
        std::unique_lock lock(m_Mutex);
        while (true) {
            m_Wake.wait(lock, [this] { return !m_Running || !m_Queue.empty(); });
            if (!m_Running)
                return;
            WaveBuffer* b = m_Queue.front();
            lock.unlock();
            const snd_pcm_uframes_t frames = b->length / 2;
            snd_pcm_uframes_t done = 0;
            while (done < frames && m_Running) {
                const snd_pcm_sframes_t n = snd_pcm_writei(m_Pcm, b->data.data() + done * 2, frames - done);
                if (n == -EAGAIN) {
                    snd_pcm_wait(m_Pcm, 50);
                    continue;
                }
                if (n < 0) {
                    if (snd_pcm_recover(m_Pcm, static_cast<int>(n), 1) < 0)
                        break;
                    continue;
                }
                done += static_cast<snd_pcm_uframes_t>(n);
            }
            lock.lock();
            if (!m_Queue.empty() && m_Queue.front() == b)
                m_Queue.pop_front();
            b->done = true;
        }
    }

    snd_pcm_t* m_Pcm = nullptr;
    std::mutex m_Mutex;
    std::condition_variable m_Wake;
    std::deque<WaveBuffer*> m_Queue;
    std::atomic<bool> m_Running{false};
    std::thread m_Thread;
};

std::mutex g_SinkLock;
std::function<void(std::string_view)> g_Sink;
// What ALSA said already this run: a device tried again and again says the same each time.
std::set<std::string> g_Said;
constexpr std::size_t kMostRemembered = 256;

__attribute__((format(printf, 5, 6))) void RouteMessage(const char* file, int line, const char* function, int err,
                                                        const char* fmt, ...)
{
    char text[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    std::string message = std::string("ALSA: ") + (function ? function : "") + ": " + text;
    if (err != 0)
        message += std::string(": ") + platform::ErrnoText(err < 0 ? -err : err);
    (void)file;
    (void)line;
    std::lock_guard lock(g_SinkLock);
    if (!g_Sink || g_Said.count(message) != 0)
        return;
    if (g_Said.size() < kMostRemembered)
        g_Said.insert(message);
    g_Sink(message);
}

} // namespace

void RouteAlsaMessages(std::function<void(std::string_view line)> sink)
{
    std::lock_guard lock(g_SinkLock);
    const bool routed = static_cast<bool>(sink);
    g_Sink = std::move(sink);
    snd_lib_error_set_handler(routed ? &RouteMessage : nullptr);
}

AudioSystem MakeAlsaAudio() { return {std::make_unique<AlsaIn>(), std::make_unique<AlsaOut>()}; }

} // namespace pocketa::voice

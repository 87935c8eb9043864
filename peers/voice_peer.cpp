#include "peers/voice_peer.h"

#include "platform/error_text.h"

#include "remote/voice/g7231_codec.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>

namespace peers {

namespace {

constexpr int kFrames = 4;

// Frames of the other kinds, as a coder at 5.3 kbit/s with voice-activity detection sends them.
constexpr std::uint8_t kLowRateFrame[20] = {0x01, 0x52, 0x13, 0x77, 0x10, 0x22, 0x31, 0x44, 0x05, 0x16,
                                            0x27, 0x38, 0x49, 0x5a, 0x6b, 0x7c, 0x0d, 0x1e, 0x2f, 0x30};
constexpr std::uint8_t kSidFrame[4] = {0x02, 0x10, 0x20, 0x30};
constexpr std::uint8_t kUntransmittedFrame = 0x03;

void CraftDatagram(std::uint8_t* datagram, int mode)
{
    std::memset(datagram, 0, kVoiceDatagramBytes);
    std::memcpy(datagram, kLowRateFrame, sizeof kLowRateFrame);
    std::memcpy(datagram + 24, kLowRateFrame, sizeof kLowRateFrame);
    std::memcpy(datagram + 48, kSidFrame, sizeof kSidFrame);
    datagram[72] = kUntransmittedFrame;
    datagram[96] = static_cast<std::uint8_t>(mode);
}

double Rms(const std::int16_t* samples, std::size_t count)
{
    if (count == 0)
        return 0;
    double sum = 0;
    for (std::size_t i = 0; i < count; ++i)
        sum += double(samples[i]) * samples[i];
    return std::sqrt(sum / static_cast<double>(count));
}

} // namespace

// Encoding runs on the send thread and the triggers' threads, decoding on both receive
// threads: each direction has its own coder and lock.
struct VoicePeer::Coder {
    std::mutex encodeLock;
    pocketa::voice::G7231Codec encoder;
    std::mutex decodeLock;
    pocketa::voice::G7231Codec decoder;

    void Encode(const std::int16_t* samples, std::uint8_t* datagram, int mode)
    {
        std::lock_guard guard(encodeLock);
        for (int f = 0; f < kFrames; ++f)
            encoder.Encode(samples + f * pocketa::voice::kFrameSamples, datagram + f * pocketa::voice::kSlotBytes);
        datagram[96] = static_cast<std::uint8_t>(mode);
    }
    void Decode(const std::uint8_t* datagram, std::int16_t* samples)
    {
        std::lock_guard guard(decodeLock);
        for (int f = 0; f < kFrames; ++f)
            decoder.Decode(
                std::span<const std::uint8_t>(datagram + f * pocketa::voice::kSlotBytes, pocketa::voice::kSlotBytes),
                samples + f * pocketa::voice::kFrameSamples);
    }
};

std::string FormatVoiceRecord(const VoiceDatagramRecord& r, platform::SteadyTime origin)
{
    char head[160];
    const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(r.at - origin).count();
    std::snprintf(head, sizeof head, "voice %s %s:%d %s at %lld len %d",
                  r.direction == VoiceDatagramRecord::Direction::In ? "in" : "out", platform::FormatIpv4(r.ip).c_str(),
                  r.port, r.foreign ? "foreign" : (r.second ? "second" : "first"), ms, r.length);
    std::string s = head;
    if (r.rms >= 0) {
        char rms[32];
        std::snprintf(rms, sizeof rms, " rms %.1f", r.rms);
        s += rms;
    }
    s += " data ";
    static const char* hex = "0123456789ABCDEF";
    for (std::uint8_t b : r.bytes) {
        s += hex[b >> 4];
        s += hex[b & 15];
    }
    return s;
}

VoicePeer::VoicePeer(VoicePeerConfig config, std::uint32_t bindIp)
    : m_Config(std::move(config)),
      m_Clock(m_Config.clock != nullptr ? *m_Config.clock : platform::SystemClock::Instance()), m_BindIp(bindIp),
      m_Coder(std::make_unique<Coder>()), m_Origin(m_Clock.SteadyNow())
{
    m_Config.periodMs = std::max(1, m_Config.periodMs);
}

VoicePeer::~VoicePeer() { Stop(); }

bool VoicePeer::Start(std::string& error)
{
    int rc = m_First.Open();
    if (rc == 0)
        rc = m_First.Bind(m_BindIp, m_Config.port);
    if (rc == 0)
        rc = m_Second.Open();
    if (rc == 0)
        rc = m_Second.Bind(m_BindIp, 0);
    if (rc != 0) {
        error = "voice port " + std::to_string(m_Config.port) + ": " + platform::ErrnoText(rc);
        m_First.Close();
        m_Second.Close();
        return false;
    }
    {
        std::lock_guard guard(m_Lock);
        m_Running = true;
        m_Origin = m_Clock.SteadyNow();
    }
    m_FirstThread = std::thread([this] { ReceiveProc(m_First, false); });
    m_SecondThread = std::thread([this] { ReceiveProc(m_Second, true); });
    m_SendThread = std::thread([this] { SendProc(); });
    return true;
}

void VoicePeer::Stop()
{
    {
        std::lock_guard guard(m_Lock);
        if (!m_Running && !m_SendThread.joinable())
            return;
        m_Running = false;
    }
    m_Changed.notify_all();
    m_First.Wake();
    m_Second.Wake();
    for (std::thread* t : {&m_FirstThread, &m_SecondThread, &m_SendThread})
        if (t->joinable())
            t->join();
    m_First.Close();
    m_Second.Close();
}

int VoicePeer::Port() const { return m_First.LocalPort(); }

int VoicePeer::SecondPort() const { return m_Second.LocalPort(); }

void VoicePeer::Grant()
{
    {
        std::lock_guard guard(m_Lock);
        m_Granted = true;
    }
    m_Changed.notify_all();
}

void VoicePeer::End()
{
    std::lock_guard guard(m_Lock);
    m_Granted = false;
    m_ClientIp = 0;
    m_ClientPort = 0;
    m_UseSecond = false;
}

void VoicePeer::SwitchToSecondPort()
{
    std::lock_guard guard(m_Lock);
    m_UseSecond = true;
}

void VoicePeer::Record(VoiceDatagramRecord record)
{
    {
        std::lock_guard guard(m_Lock);
        m_Records.push_back(std::move(record));
    }
    m_Changed.notify_all();
}

void VoicePeer::ReceiveProc(platform::UdpSocket& socket, bool second)
{
    std::vector<std::uint8_t> buffer(2048);
    std::int16_t samples[kVoiceBlockSamples];
    const auto take = [&](const platform::UdpSocket::Received& r) {
        VoiceDatagramRecord record;
        record.at = m_Clock.SteadyNow();
        record.ip = r.ip;
        record.port = r.port;
        record.second = second;
        record.length = r.length;
        const int kept = std::min(r.length, kVoiceDatagramBytes);
        record.bytes.assign(buffer.begin(), buffer.begin() + kept);
        const bool voice = r.length == kVoiceDatagramBytes && !r.truncated;
        if (voice) {
            m_Coder->Decode(buffer.data(), samples);
            record.rms = Rms(samples, kVoiceBlockSamples);
        }
        {
            std::lock_guard guard(m_Lock);
            if (r.length == 1 && buffer[0] == 0) {
                m_ClientIp = r.ip;
                m_ClientPort = r.port;
            }
            if (voice) {
                m_ReceivedAudio.insert(m_ReceivedAudio.end(), samples, samples + kVoiceBlockSamples);
                m_ReceivedModes.push_back(buffer[96]);
            }
            m_Records.push_back(std::move(record));
        }
        m_Changed.notify_all();
    };
    for (;;) {
        const auto r = socket.Receive(buffer.data(), static_cast<int>(buffer.size()));
        if (r.status == platform::UdpSocket::Received::Status::Woken) {
            // The record holds every datagram that came before the end.
            while (const auto waiting = socket.ReceiveWaiting(buffer.data(), static_cast<int>(buffer.size())))
                take(*waiting);
            break;
        }
        if (r.status == platform::UdpSocket::Received::Status::Error) {
            std::unique_lock lock(m_Lock);
            if (!m_Running)
                break;
            // A pause after a socket error, in real time: the socket's pace, not the link's.
            m_Changed.wait_for(lock, std::chrono::milliseconds(5));
            continue;
        }
        take(r);
    }
}

void VoicePeer::SendProc()
{
    const auto period = std::chrono::milliseconds(m_Config.periodMs);
    platform::SteadyTime next = m_Clock.SteadyNow();
    std::unique_lock lock(m_Lock);
    while (m_Running) {
        next += period;
        const platform::SteadyTime now = m_Clock.SteadyNow();
        if (next < now - period)
            next = now + period; // the machine stalled: no burst to catch up
        while (m_Running && m_Clock.SteadyNow() < next)
            m_Clock.WaitUntil(m_Changed, lock, next);
        if (!m_Running)
            break;
        ++m_Periods;
        m_Changed.notify_all();
        if (!m_Granted || m_ClientPort == 0 || m_Config.source == VoicePeerConfig::Source::Silence)
            continue;
        lock.unlock();
        SendBlock();
        lock.lock();
    }
}

void VoicePeer::NextBlock(std::int16_t* samples)
{
    if (m_Config.source == VoicePeerConfig::Source::Speech && !m_Config.speech.empty()) {
        for (int i = 0; i < kVoiceBlockSamples; ++i) {
            samples[i] = m_Config.speech[m_SourcePosition];
            m_SourcePosition = (m_SourcePosition + 1) % m_Config.speech.size();
        }
        return;
    }
    for (int i = 0; i < kVoiceBlockSamples; ++i) {
        samples[i] = static_cast<std::int16_t>(
            m_Config.toneAmplitude *
            std::sin(2 * std::numbers::pi * m_Config.toneHz * static_cast<double>(m_SourcePosition) / 8000.0));
        ++m_SourcePosition;
    }
}

void VoicePeer::SendBlock()
{
    std::int16_t samples[kVoiceBlockSamples];
    int count = 0;
    bool second = false;
    {
        std::lock_guard guard(m_Lock);
        NextBlock(samples);
        m_SentAudio.insert(m_SentAudio.end(), samples, samples + kVoiceBlockSamples);
        count = ++m_SentCount;
        if (m_Config.switchAfter >= 0 && count > m_Config.switchAfter)
            m_UseSecond = true;
        second = m_UseSecond;
    }
    std::uint8_t datagram[kVoiceDatagramBytes];
    bool crafted = false;
    {
        std::lock_guard guard(m_Lock);
        crafted = m_Config.source == VoicePeerConfig::Source::Crafted;
    }
    if (crafted)
        CraftDatagram(datagram, m_Config.mode);
    else
        m_Coder->Encode(samples, datagram, m_Config.mode);
    SendRaw(second ? m_Second : m_First, second, datagram, kVoiceDatagramBytes);
    if (m_Config.oversizeAfter >= 0 && count == m_Config.oversizeAfter)
        SendSized(m_Config.oversizeBytes);
}

bool VoicePeer::SendRaw(platform::UdpSocket& socket, bool second, const std::uint8_t* bytes, int length)
{
    std::uint32_t ip = 0;
    int port = 0;
    {
        std::lock_guard guard(m_Lock);
        ip = m_ClientIp;
        port = m_ClientPort;
    }
    if (port == 0)
        return false;
    VoiceDatagramRecord record;
    record.direction = VoiceDatagramRecord::Direction::Out;
    record.at = m_Clock.SteadyNow();
    record.ip = ip;
    record.port = port;
    record.second = second;
    record.foreign = &socket != &m_First && &socket != &m_Second;
    record.length = length;
    record.bytes.assign(bytes, bytes + std::min(length, kVoiceDatagramBytes));
    const bool sent = socket.SendTo(bytes, length, ip, port) == length;
    Record(std::move(record));
    return sent;
}

void VoicePeer::SetSource(VoicePeerConfig::Source source)
{
    std::lock_guard guard(m_Lock);
    m_Config.source = source;
}

std::vector<std::uint8_t> VoicePeer::Datagram(int length)
{
    length = std::clamp(length, 0, 65000);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::max(length, kVoiceDatagramBytes)), 0x5A);
    std::int16_t samples[kVoiceBlockSamples];
    {
        std::lock_guard guard(m_Lock);
        NextBlock(samples);
    }
    m_Coder->Encode(samples, bytes.data(), m_Config.mode);
    bytes.resize(static_cast<std::size_t>(length));
    return bytes;
}

bool VoicePeer::SendSized(int length)
{
    const auto bytes = Datagram(length);
    bool second = false;
    {
        std::lock_guard guard(m_Lock);
        second = m_UseSecond;
    }
    return SendRaw(second ? m_Second : m_First, second, bytes.data(), static_cast<int>(bytes.size()));
}

bool VoicePeer::SendCrafted()
{
    std::uint8_t datagram[kVoiceDatagramBytes];
    CraftDatagram(datagram, m_Config.mode);
    bool second = false;
    {
        std::lock_guard guard(m_Lock);
        second = m_UseSecond;
    }
    return SendRaw(second ? m_Second : m_First, second, datagram, kVoiceDatagramBytes);
}

bool VoicePeer::SendFromOtherAddress(int length, std::uint32_t ip)
{
    platform::UdpSocket other;
    if (other.Open() != 0 || other.Bind(ip, 0) != 0)
        return false;
    const auto bytes = Datagram(length);
    return SendRaw(other, false, bytes.data(), static_cast<int>(bytes.size()));
}

std::vector<VoiceDatagramRecord> VoicePeer::Records() const
{
    std::lock_guard guard(m_Lock);
    return m_Records;
}

int VoicePeer::Openings() const
{
    std::lock_guard guard(m_Lock);
    return static_cast<int>(std::count_if(m_Records.begin(), m_Records.end(), [](const VoiceDatagramRecord& r) {
        return r.direction == VoiceDatagramRecord::Direction::In && r.length == 1 && r.bytes[0] == 0;
    }));
}

int VoicePeer::Received(int length) const
{
    std::lock_guard guard(m_Lock);
    return static_cast<int>(std::count_if(m_Records.begin(), m_Records.end(), [length](const VoiceDatagramRecord& r) {
        return r.direction == VoiceDatagramRecord::Direction::In && (length < 0 || r.length == length);
    }));
}

int VoicePeer::Sent() const
{
    std::lock_guard guard(m_Lock);
    return m_SentCount;
}

std::vector<std::int16_t> VoicePeer::ReceivedAudio(int mode) const
{
    std::lock_guard guard(m_Lock);
    if (mode < 0)
        return m_ReceivedAudio;
    std::vector<std::int16_t> out;
    for (std::size_t b = 0; b < m_ReceivedModes.size(); ++b)
        if (m_ReceivedModes[b] == mode)
            out.insert(out.end(), m_ReceivedAudio.begin() + static_cast<std::ptrdiff_t>(b * kVoiceBlockSamples),
                       m_ReceivedAudio.begin() + static_cast<std::ptrdiff_t>((b + 1) * kVoiceBlockSamples));
    return out;
}

std::vector<std::int16_t> VoicePeer::SentAudio() const
{
    std::lock_guard guard(m_Lock);
    return m_SentAudio;
}

bool VoicePeer::WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit) const
{
    const auto end = std::chrono::steady_clock::now() + limit;
    std::unique_lock lock(m_Lock);
    for (;;) {
        lock.unlock();
        if (condition())
            return true;
        lock.lock();
        if (std::chrono::steady_clock::now() >= end)
            return false;
        m_Changed.wait_for(lock, std::chrono::milliseconds(20));
    }
}

bool VoicePeer::WaitPeriods(int n, std::chrono::milliseconds limit) const
{
    std::unique_lock lock(m_Lock);
    const std::uint64_t target = m_Periods + static_cast<std::uint64_t>(std::max(n, 0));
    return m_Changed.wait_for(lock, limit, [&] { return m_Periods >= target || !m_Running; }) && m_Periods >= target;
}

} // namespace peers

#include "pocketa/voice/ggs.h"

#include "core/bus/error_xml.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace pocketa::voice {
namespace {

constexpr std::uint8_t kListenBytes[97] = {
    0xd4, 0x6a, 0xb9, 0xee, 0x58, 0x15, 0x2a, 0xb0, 0x9a, 0x2e, 0x11, 0xd2, 0x54, 0x85, 0xf4, 0x36, 0xf0,
    0x3a, 0x6c, 0x2c, 0xb9, 0xe6, 0x41, 0x03, 0xb0, 0x0a, 0xf6, 0xb2, 0x2e, 0x90, 0xa9, 0x4b, 0x93, 0xa8,
    0x21, 0xc1, 0xb6, 0x04, 0x16, 0x15, 0xa5, 0xd4, 0x05, 0x6a, 0xe3, 0x1e, 0xf6, 0x4e, 0xd4, 0xda, 0xdd,
    0x16, 0x1a, 0x91, 0x28, 0x68, 0x01, 0xe3, 0x69, 0x41, 0x36, 0x2f, 0x6a, 0xfd, 0x09, 0x6f, 0x6a, 0x1d,
    0x8a, 0xc3, 0x11, 0x04, 0xb0, 0x16, 0x9e, 0xd0, 0x06, 0x99, 0x34, 0xe9, 0xa2, 0x96, 0x19, 0x10, 0x20,
    0x64, 0x2a, 0x64, 0x3f, 0x5b, 0x75, 0x32, 0x5c, 0x74, 0x98, 0x71, 0x50};

AudioBlock MakeTalkNoise()
{
    std::int16_t samples[kBlockSamples];
    std::uint32_t state = 0x2545F491u;
    for (int i = 0; i < kBlockSamples; ++i) {
        state = state * 1664525u + 1013904223u;
        const std::uint32_t r = state >> 24;
        // About two thirds zero, the rest even values from -8 to 8.
        samples[i] = (r % 3 != 0) ? std::int16_t{0} : static_cast<std::int16_t>(2 * static_cast<int>((r >> 2) % 9) - 8);
    }
    AudioBlock block;
    block.length = kBlockBytes;
    std::memcpy(block.data.data(), samples, kBlockBytes);
    return block;
}

} // namespace

const VoicePacket& ListenPacket()
{
    static const VoicePacket packet(97, kListenBytes);
    return packet;
}

const AudioBlock& TalkNoiseBlock()
{
    static const AudioBlock block = MakeTalkNoise();
    return block;
}

// ---------------------------------------------------------------------------------------------

CopyWav::CopyWav(AudioSystem audio, VoiceHooks hooks) : m_Hooks(std::move(hooks)), m_Audio(std::move(audio)) { }

CopyWav::~CopyWav() = default; // the final class stops the engine while its overrides exist

void CopyWav::WaitThreadEnd(platform::WatchedThread& thread, std::string_view name)
{
    thread.Join(m_JoinReport, [&] {
        if (m_Hooks.writeLine)
            m_Hooks.writeLine(std::string(name) + platform::kThreadNotCompletedText);
    });
}

void CopyWav::Start(int inputDevice, int outputDevice)
{
    if (m_Running)
        Stop();
    m_Running = true;
    try {
        if (!m_Audio.in || m_Audio.in->DeviceCount() <= 0)
            throw ErrorXML("Не найдено ни одного входного звукового устройства", 0);
        if (!m_Audio.out || m_Audio.out->DeviceCount() <= 0)
            throw ErrorXML("Не найдено ни одного выходного звукового устройства", 0);
        int rc = m_Audio.in->Open(inputDevice, [this](const std::uint8_t* bytes, std::uint32_t length) {
            if (m_Running)
                OnRecorded(AudioBlock(length, bytes));
        });
        if (rc != 0)
            throw ErrorXML("Не открывается устройство записи звука (микрофон)", rc);
        rc = m_Audio.in->Start();
        if (rc != 0)
            throw ErrorXML("Не начинается запись звука", rc);
        rc = m_Audio.out->Open(outputDevice);
        if (rc != 0)
            throw ErrorXML("Не открывается устройство вывода звука", rc);
        for (WaveBuffer& b : m_PlayBuffers) {
            b.length = 0;
            b.done = true;
        }
        if (int code = 0; !m_Player.Start([this] { PlayThread(); }, code))
            throw ErrorXML("CopyWav::Start PlayThread", code);
    } catch (const ErrorXML&) {
        if (m_Audio.in)
            m_Audio.in->Close();
        if (m_Audio.out)
            m_Audio.out->Close();
        m_Running = false;
        throw;
    }
}

void CopyWav::PlayThread()
{
    AudioBlock block;
    GetPlayBlock(block);
    while (m_Running) {
        if (block.length > 0) {
            for (WaveBuffer& b : m_PlayBuffers) {
                if (!b.done)
                    continue;
                b.done = false;
                b.length = std::min<std::uint32_t>(block.length, kBlockBytes);
                std::memcpy(b.data.data(), block.data.data(), b.length);
                if (m_Audio.out->Write(b) != 0)
                    b.done = true;
                break;
            } // no free buffer: the block is dropped
        }
        GetPlayBlock(block);
    }
}

void CopyWav::Stop()
{
    if (!m_Running)
        return;
    m_Running = false;
    m_Audio.in->Close();
    WakePlayer();
    WaitThreadEnd(m_Player, "CopyWav::Stop PlayThread");
    m_Audio.out->Close();
}

// ---------------------------------------------------------------------------------------------

GGS::GGS(AudioSystem audio, VoiceHooks hooks, platform::Clock& clock)
    : CopyWav(std::move(audio), std::move(hooks)), m_Clock(clock)
{
}

GGS::~GGS() { Stop(); }

bool GGS::Start(std::uint32_t serverIp, int voicePort, int inputDevice, int outputDevice)
{
    if (m_LinkRunning || m_Receiver.Running() || m_Sender.Running())
        return false;
    try {
        m_Codec.Reset();
        // Nothing of an earlier link reaches this one.
        m_SendQueue.Clear();
        m_PlayQueue.Clear();
        m_LinkRunning = true;
        m_ServerIp = serverIp;
        SetPeer(serverIp, voicePort);
        int rc = m_Socket.Open();
        if (rc == 0)
            rc = m_Socket.Bind(0, 0);
        if (rc != 0)
            throw ErrorXML("GGS::Start - socket()", rc);
        const std::uint8_t opening = 0x00;
        if (m_Socket.SendTo(&opening, 1, serverIp, voicePort) < 0 && m_Hooks.writeError)
            m_Hooks.writeError("GGS::Start sendto == SOCKET_ERROR", errno);
        if (int code = 0; !m_Receiver.Start([this] { WinSockProc(); }, code))
            throw ErrorXML("GGS::Start - WinSockProc", code);
        if (int code = 0; !m_Sender.Start([this] { OutSockProc(); }, code))
            throw ErrorXML("GGS::Start - OutSockProc", code);
        CopyWav::Start(inputDevice, outputDevice);
    } catch (const ErrorXML&) {
        Release();
        throw;
    }
    return true;
}

void GGS::Release()
{
    {
        std::lock_guard<std::mutex> guard(m_PaceLock);
        m_LinkRunning = false;
    }
    m_PaceWake.notify_all();
    m_Socket.Wake();
    WaitThreadEnd(m_Receiver, "GGS::Stop WinSockProc");
    m_SendQueue.Push(VoicePacket());
    WaitThreadEnd(m_Sender, "GGS::Stop OutSockProc");
    m_Socket.Close();
    m_SendQueue.Clear();
    m_PlayQueue.Clear();
    SetPeer(0, 0);
}

void GGS::Stop()
{
    CopyWav::Stop();
    if (m_LinkRunning || m_Receiver.Running() || m_Sender.Running() || m_Socket.IsOpen())
        Release();
}

void GGS::SetMode(int mode)
{
    m_Mode = mode;
    m_SendQueue.Clear();
}

void GGS::OnRecorded(const AudioBlock& block)
{
    if (PeerIp() == 0 || PeerPort() == 0)
        return;
    const int mode = m_Mode;
    if (mode == kModeListen) {
        m_SendQueue.Push(ListenPacket());
        return;
    }
    std::int16_t samples[kBlockSamples] = {};
    std::memcpy(samples, block.data.data(), std::min<std::uint32_t>(block.length, kBlockBytes));
    VoicePacket packet;
    packet.length = 97;
    for (int f = 0; f < 4; ++f)
        m_Codec.Encode(samples + f * kFrameSamples, packet.data.data() + f * kSlotBytes);
    packet.data[96] = static_cast<std::uint8_t>(mode);
    m_SendQueue.Push(packet);
}

bool GGS::GetPlayBlock(AudioBlock& block) { return m_PlayQueue.Pop(block); }

void GGS::WakePlayer() { m_PlayQueue.Push(AudioBlock()); }

void GGS::WinSockProc()
{
    std::uint8_t buffer[97];
    while (m_LinkRunning) {
        const platform::UdpSocket::Received r = m_Socket.Receive(buffer, sizeof buffer);
        if (!m_LinkRunning || r.status == platform::UdpSocket::Received::Status::Woken)
            break;
        if (r.status == platform::UdpSocket::Received::Status::Error) {
            if (m_Hooks.writeError)
                m_Hooks.writeError("GGS::WinSockProc recvfrom == SOCKET_ERROR", r.error);
            break;
        }
        // Voice is taken from the server's address only.
        if (r.ip != m_ServerIp)
            continue;
        if (r.length == 0) {
            if (m_Hooks.writeError)
                m_Hooks.writeError("GGS::WinSockProc recvfrom == 0", 0);
            break;
        }
        if (r.truncated) {
            // The datagram did not fit the buffer: a receive error, as the sockets of the
            // handheld report it.
            if (m_Hooks.writeError)
                m_Hooks.writeError("GGS::WinSockProc recvfrom == SOCKET_ERROR", EMSGSIZE);
            break;
        }
        SetPeer(r.ip, r.port);
        if (r.length != 97)
            continue;
        if (m_Hooks.post)
            m_Hooks.post(platform::AppEvent::VoiceReceived);
        if (m_Mode == kModeTalk) {
            m_PlayQueue.Push(TalkNoiseBlock());
            continue;
        }
        std::int16_t samples[kBlockSamples];
        for (int f = 0; f < 4; ++f)
            m_Codec.Decode(std::span<const std::uint8_t>(buffer + f * kSlotBytes, kSlotBytes),
                           samples + f * kFrameSamples);
        m_PlayQueue.Push(AudioBlock(kBlockBytes, reinterpret_cast<const std::uint8_t*>(samples)));
    }
}

bool GGS::WaitUntilDue(platform::SteadyTime due)
{
    std::unique_lock<std::mutex> lock(m_PaceLock);
    while (m_LinkRunning && m_Clock.SteadyNow() < due)
        m_Clock.WaitUntil(m_PaceWake, lock, due);
    return m_LinkRunning;
}

void GGS::OutSockProc()
{
    VoicePacket packet;
    // A capture that returns at once (a null device) must not set the pace: its blocks wait
    // in the bounded send queue.
    platform::SteadyTime due = m_Clock.SteadyNow();
    m_SendQueue.Pop(packet);
    while (m_LinkRunning) {
        if (packet.length > 0) {
            if (!WaitUntilDue(due))
                break;
            due = std::max(due + m_SendPeriod, m_Clock.SteadyNow());
            const std::uint32_t ip = PeerIp();
            const int port = PeerPort();
            if (m_Socket.SendTo(packet.data.data(), static_cast<int>(packet.length), ip, port) < 0) {
                if (m_Hooks.writeError)
                    m_Hooks.writeError("GGS::OutSockProc sendto == SOCKET_ERROR", errno);
                break;
            }
            if (m_Hooks.post)
                m_Hooks.post(platform::AppEvent::VoiceSent);
        }
        m_SendQueue.Pop(packet);
    }
}

} // namespace pocketa::voice

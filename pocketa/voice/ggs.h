#pragma once

// The voice link: the sound engine (CopyWav) and, over it, the half-duplex G.723.1 link over
// UDP to the dispatch server's voice port (GGS).

#include "pocketa/voice/audio_device.h"
#include "remote/voice/g7231_codec.h"
#include "pocketa/voice/voice_queue.h"
#include "platform/app_event_numbers.h"
#include "platform/clock.h"
#include "platform/udp_socket.h"
#include "platform/watched_thread.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace pocketa::voice {

inline constexpr int kModeListen = 80;
inline constexpr int kModeTalk = 95;

// What the link reports through: the bad log's error (line and box), its plain lines, and
// messages posted to the application thread.
struct VoiceHooks {
    std::function<void(std::string_view text, int code)> writeError;
    std::function<void(std::string_view text)> writeLine;
    std::function<void(platform::AppEvent message)> post;
};

// The 97-byte datagram sent in listen mode.
const VoicePacket& ListenPacket();
// The block played in talk mode for each datagram received.
const AudioBlock& TalkNoiseBlock();

class CopyWav {
public:
    explicit CopyWav(AudioSystem audio, VoiceHooks hooks);
    virtual ~CopyWav();
    CopyWav(const CopyWav&) = delete;
    CopyWav& operator=(const CopyWav&) = delete;

    // Opens capture and playback (an unknown device number takes the default) and starts the
    // play thread. Throws ErrorXML.
    void Start(int inputDevice, int outputDevice);
    void Stop();
    bool Running() const noexcept { return m_Running; }

    // How often a join that takes long is reported (10 s; tests shorten it).
    void SetJoinReportPeriod(std::chrono::milliseconds period) { m_JoinReport = period; }

protected:
    virtual void OnRecorded(const AudioBlock& block) = 0;
    virtual bool GetPlayBlock(AudioBlock& block) = 0;
    virtual void WakePlayer() = 0;

    // Waits for a thread to end, with a bad-log line each period.
    void WaitThreadEnd(platform::WatchedThread& thread, std::string_view name);

    VoiceHooks m_Hooks;

private:
    void PlayThread();

    AudioSystem m_Audio;
    std::array<WaveBuffer, kWaveBuffers> m_PlayBuffers;
    std::atomic<bool> m_Running{false};
    platform::WatchedThread m_Player;
    std::chrono::milliseconds m_JoinReport{10000};
};

class GGS final : public CopyWav {
public:
    // One datagram per block's time (120 ms) goes out by `clock`, however fast the capture
    // delivers: one a period, and one more at once after a pause.
    static constexpr std::chrono::milliseconds kSendPeriod{120};

    GGS(AudioSystem audio, VoiceHooks hooks, platform::Clock& clock = platform::SystemClock::Instance());
    ~GGS() override;

    // Opens the link to the server's voice port (address in host order). Only datagrams from
    // the server's address are taken (its port may change). False, doing nothing, while a
    // link already runs. Throws ErrorXML; what it opened is released first.
    bool Start(std::uint32_t serverIp, int voicePort, int inputDevice, int outputDevice);
    // Closes the link and waits for its threads; both queues are emptied.
    void Stop();
    // Sets the voice mode and drops the datagrams queued in the old one.
    void SetMode(int mode);
    // Sets the voice mode alone (the lift dialog's listen mode at a link's start).
    void StoreMode(int mode) noexcept { m_Mode = mode; }
    int Mode() const noexcept { return m_Mode; }
    bool LinkRunning() const noexcept { return m_LinkRunning; }
    // The current peer (host order); 0/0 when none.
    std::uint32_t PeerIp() const noexcept { return static_cast<std::uint32_t>(m_Peer.load() >> 16); }
    int PeerPort() const noexcept { return static_cast<int>(m_Peer.load() & 0xFFFF); }
    // The local port of the link's socket (0 when none), for tests and logs.
    int LocalPort() const { return m_Socket.LocalPort(); }
    bool ReceiveThreadRunning() const { return m_Receiver.Alive(); }
    bool SendThreadRunning() const { return m_Sender.Alive(); }
    std::uint32_t QueuedDatagrams() const { return static_cast<std::uint32_t>(m_SendQueue.Size()); }
    std::uint32_t QueuedBlocks() const { return static_cast<std::uint32_t>(m_PlayQueue.Size()); }
    G7231Codec::Rate LastDecodedRate() const noexcept { return m_Codec.LastDecodedRate(); }
    // The send period (kSendPeriod; tests that deliver blocks by hand shorten it). Before Start.
    void SetSendPeriod(std::chrono::milliseconds period) { m_SendPeriod = period; }

protected:
    void OnRecorded(const AudioBlock& block) override;
    bool GetPlayBlock(AudioBlock& block) override;
    void WakePlayer() override;

private:
    void WinSockProc();
    void OutSockProc();
    void SetPeer(std::uint32_t ip, int port) noexcept
    {
        m_Peer = (static_cast<std::uint64_t>(ip) << 16) | static_cast<std::uint64_t>(port & 0xFFFF);
    }
    void Release();
    // Waits on the clock until `due`; false when the link ends first.
    bool WaitUntilDue(platform::SteadyTime due);

    platform::Clock& m_Clock;
    std::chrono::milliseconds m_SendPeriod{kSendPeriod};
    std::mutex m_PaceLock;
    std::condition_variable m_PaceWake; // the link ends
    G7231Codec m_Codec;
    AudioBlockRing m_PlayQueue;
    VoicePacketQueue m_SendQueue;
    platform::UdpSocket m_Socket;
    std::atomic<std::uint64_t> m_Peer{0};
    std::uint32_t m_ServerIp = 0;
    std::atomic<int> m_Mode{kModeListen};
    std::atomic<bool> m_LinkRunning{false};
    platform::WatchedThread m_Receiver;
    platform::WatchedThread m_Sender;
};

} // namespace pocketa::voice

#pragma once

// The dispatch server's voice port for tests: it takes a handheld's opening datagram, decodes
// the 97-byte voice datagrams that come in and keeps their audio, and sends back a tone or a
// speech recording coded at 6.3 kbit/s every period while the link is granted. A second
// socket can take over the sending (the handheld then follows the new source port), and
// triggers send datagrams of any length, also from another loopback address.

#include "platform/clock.h"
#include "platform/udp_socket.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace peers {

inline constexpr int kVoiceDatagramBytes = 97;
inline constexpr int kVoiceBlockSamples = 960;

struct VoicePeerConfig {
    // Crafted: datagrams of other frames than the port's coder makes: two 5.3 kbit/s frames
    // (20 bytes and 4 zero bytes in their slots), a comfort-noise frame and an untransmitted one.
    enum class Source { Tone, Speech, Silence, Crafted };
    bool enabled = false;
    int port = 0; // 0: ephemeral
    Source source = Source::Tone;
    double toneHz = 440;
    int toneAmplitude = 8000;
    std::vector<std::int16_t> speech; // 8 kHz mono, looped
    int periodMs = 120;
    int mode = 95;          // byte 96 of what the peer sends
    int switchAfter = -1;   // after this many datagrams sent, the rest leave from the second port
    int oversizeAfter = -1; // after this many datagrams sent, one datagram of oversizeBytes
    int oversizeBytes = 98;
    // The clock of the sending periods and of the records' times; null: the system clock.
    platform::Clock* clock = nullptr;
};

// One datagram of the voice port, in or out.
struct VoiceDatagramRecord {
    enum class Direction { In, Out };
    Direction direction = Direction::In;
    platform::SteadyTime at;
    std::uint32_t ip = 0; // the handheld's side
    int port = 0;
    bool second = false;  // through the second socket
    bool foreign = false; // sent from another address of this host
    int length = 0;
    std::vector<std::uint8_t> bytes; // at most the first 97
    double rms = -1;                 // decoded audio of a 97-byte datagram that came in
};

// "voice in 127.0.0.1:40000 first at 120 len 97 rms 1.4 data D46A..."
std::string FormatVoiceRecord(const VoiceDatagramRecord& record, platform::SteadyTime origin);

class VoicePeer {
public:
    VoicePeer(VoicePeerConfig config, std::uint32_t bindIp);
    ~VoicePeer();
    VoicePeer(const VoicePeer&) = delete;
    VoicePeer& operator=(const VoicePeer&) = delete;

    // Binds both sockets and starts the threads; false with the reason.
    bool Start(std::string& error);
    void Stop();
    int Port() const;
    int SecondPort() const;
    platform::SteadyTime Origin() const { return m_Origin; }

    // The link was granted: audio goes to the handheld once its opening datagram came.
    void Grant();
    // The link ended (by the unit or the handheld): sending stops, the handheld is forgotten.
    void End();
    bool Granted() const { return m_Granted.load(); }

    // --- Triggers toward the handheld's voice socket (nothing while it is unknown) ---
    void SwitchToSecondPort();
    // What the unit sends from now on.
    void SetSource(VoicePeerConfig::Source source);
    // One datagram of `length` bytes from the current socket.
    bool SendSized(int length);
    // One crafted datagram (as the Crafted source sends) from the current socket.
    bool SendCrafted();
    // One datagram of `length` bytes from another address of this host (127.0.0.2 by default).
    bool SendFromOtherAddress(int length = kVoiceDatagramBytes, std::uint32_t ip = 0x7F000002);

    std::vector<VoiceDatagramRecord> Records() const;
    // Opening datagrams (one byte 0x00) that came in.
    int Openings() const;
    // Datagrams that came in with this length (-1: any).
    int Received(int length = -1) const;
    int Sent() const;
    // The decoded audio of the 97-byte datagrams that came in whose byte 96 equals `mode`
    // (-1: all), in their order.
    std::vector<std::int16_t> ReceivedAudio(int mode = -1) const;
    // The audio the peer sent, before coding, in order.
    std::vector<std::int16_t> SentAudio() const;
    // Waits until `condition` holds for the records, or the limit passes. The limits of these
    // waits are real time, whatever the clock: they bound a test's wait for the threads.
    bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit) const;
    // Waits until the send thread has decided `n` more periods (sent or not); a datagram it
    // decided to send before the first of them has gone by then.
    bool WaitPeriods(int n, std::chrono::milliseconds limit = std::chrono::seconds(5)) const;

private:
    struct Coder;
    void ReceiveProc(platform::UdpSocket& socket, bool second);
    void SendProc();
    void NextBlock(std::int16_t* samples);
    void SendBlock();
    // A coded block of the source, cut or padded (0x5A) to `length` bytes.
    std::vector<std::uint8_t> Datagram(int length);
    bool SendRaw(platform::UdpSocket& socket, bool second, const std::uint8_t* bytes, int length);
    void Record(VoiceDatagramRecord record);

    VoicePeerConfig m_Config;
    platform::Clock& m_Clock;
    std::uint32_t m_BindIp;
    std::unique_ptr<Coder> m_Coder;
    platform::UdpSocket m_First;
    platform::UdpSocket m_Second;
    std::thread m_FirstThread;
    std::thread m_SecondThread;
    std::thread m_SendThread;
    platform::SteadyTime m_Origin;

    mutable std::mutex m_Lock;
    mutable std::condition_variable m_Changed;
    bool m_Running = false;
    std::atomic<bool> m_Granted{false};
    bool m_UseSecond = false;
    std::uint32_t m_ClientIp = 0;
    int m_ClientPort = 0;
    std::size_t m_SourcePosition = 0;
    std::vector<VoiceDatagramRecord> m_Records;
    std::vector<std::int16_t> m_ReceivedAudio;
    std::vector<int> m_ReceivedModes; // one per block of m_ReceivedAudio
    std::vector<std::int16_t> m_SentAudio;
    int m_SentCount = 0;
    std::uint64_t m_Periods = 0;
};

} // namespace peers

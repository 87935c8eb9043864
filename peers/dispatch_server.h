#pragma once

// The stand-in dispatch server: the remote driver's peer on loopback. A real UDP server on the
// driver's own codec: accounts found by key trial, reliable delivery per peer, the command
// handlers (own address, slot declared, parameter configuration, configuration texts in
// pieces, voice link), simulated devices behind it (a lift unit and a station answering
// probes, keys and keep-alives), fault injection in both directions, and (when asked) a record
// of every datagram.

#include "core/crypto/link_key.h"
#include "peers/console_devices.h"
#include "peers/voice_peer.h"
#include "remote/receiv_rmt.h"
#include "remote/send_rmt.h"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace peers {

struct DispatchAccount {
    std::string user;
    std::string password;
};

// A device on a lift bus behind the server, keyed by (subnet, node, slot, bus address).
struct DispatchDevice {
    enum class Kind {
        LiftUnit,  // answers the probe with the RMEM bit, keys and keep-alives with a display
        Station,   // the same with the MECS bit
        Silent,    // answers nothing
        Refusing,  // answers with the refusal bit
        PlainUnit, // answers the probe without RMEM or MECS
    };
    int subnet = 0;
    int node = 0;
    int slot = 0;
    int address = 0;
    Kind kind = Kind::LiftUnit;
    int unitKind = 7; // data byte 2 of the probe answer
    int subtype = 1;  // data byte 5
    // Lift state flags (0..34) of the type-25 state this device sends for 57/1; empty with
    // answersState false: no state answer.
    bool answersState = false;
    std::vector<int> stateFlags;
    // The main state (26/10 of size class 1) this device sends for 58/10 and the floors (26/5)
    // for 58/5: the car's floor, the number of floors and the state byte (bit 0 doors open,
    // 1 up, 2 down, 3 light, 4 loaded, 5 overloaded; up or down means moving).
    bool answersMainState = false;
    int floor = 1;
    int floors = 9;
    int mainStateByte = 0;
};

// The type-25 state pack a device sends for 57/1 to the request's source: flag n is bit
// n % 6 of state byte n / 6 (pack bytes 8..13).
CPack StatePack(const DispatchDevice& device, const CPack& request);
// The main-state answer (22 bytes: block bit 0, moving bit, the state byte at pack byte 12,
// floor at 14, kind and subtype at 16 and 17) and the floors answer (26/5).
CPack MainStatePack(const DispatchDevice& device, const CPack& request);
CPack FloorsPack(const DispatchDevice& device, const CPack& request);

// Faults of one direction.
struct DispatchFaults {
    int lossPercent = 0;
    int duplicatePercent = 0;
    int reorderPercent = 0; // held back and sent after later ones
    int delayMs = 0;        // every datagram (toward the handheld only)
    std::set<int> dropNth;  // 1-based datagram numbers of this direction
    // The loss never takes more than this many sends of one packet (-1: no cap), so that a
    // test with heavy loss still knows every request completes within the resends.
    int maxLossesPerPacket = -1;
};

struct DispatchConfig {
    std::uint32_t bindIp = 0x7F000001;
    int port = 0; // 0: ephemeral
    LinkKeyBase base{};
    std::vector<DispatchAccount> accounts;
    // Own address answers by subnet: (node, slot). A subnet not listed is undeclared.
    std::map<int, std::pair<int, int>> subnets;
    bool undeclaredShortAnswer = true; // else silence
    std::set<std::tuple<int, int, int>> declaredSlots;
    bool answerParamConfig = true;
    std::uint16_t deviceTotal = 0;
    std::uint32_t configCrc = 0;
    std::uint32_t configCfg = 0;
    std::map<int, std::u16string> texts; // configuration texts by number
    int pieceUnits = 118;
    bool piecesReversed = false;
    std::set<int> dropPiecesOnce; // piece indexes left out of the first sending
    bool duplicatePieces = false; // every piece twice
    bool extraBadPieces = false;  // also pieces with index 0 and 40000
    int answerDelayMs = 0;        // answers to 1, 5, 7, 11
    // Voice link: the answer to a switch-on request (1 granted, 6 ended, other refused), no
    // answer at all, the grant sent twice, "ended" (6) a while after a grant; a switch-off
    // request is not answered. The voice port itself (the handheld's connection names it).
    int voiceCode = 1;
    bool voiceSilent = false;
    bool voiceGrantTwice = false;
    int voiceEndAfterMs = -1; // -1: never
    VoicePeerConfig voice;
    std::vector<DispatchDevice> devices;
    bool withholdAcks = false; // never acknowledge the handheld's packets
    DispatchFaults toHandheld;
    DispatchFaults fromHandheld;
    std::uint32_t seed = 1;
    // Keep every datagram for Records() and every handled packet for ReceivedCommands().
    // Both grow with the traffic; the program keeps neither unless it writes a record.
    bool record = true;
    bool keepCommands = true;
    // The time of the peers' senders and of the receiver; null: the system clock.
    platform::Clock* clock = nullptr;
};

// One line of the record: every datagram in and out, decoded where it could be.
struct DispatchRecord {
    enum class Direction { In, Out };
    Direction direction = Direction::In;
    std::uint32_t ip = 0;
    int port = 0;
    int length = 0;
    bool decoded = false;
    int type = 0;
    int command = 0;
    int ident = 0;
    std::vector<int> acks;
    std::vector<std::uint8_t> data;
    bool dropped = false; // by a fault
};

// "in 127.0.0.1:40000 len 16 type 1 cmd 1 (AskSubnet) ident 3 acks [] data 6400"
std::string FormatRecord(const DispatchRecord& record);

class DispatchServer {
public:
    explicit DispatchServer(DispatchConfig config);
    ~DispatchServer();
    DispatchServer(const DispatchServer&) = delete;
    DispatchServer& operator=(const DispatchServer&) = delete;

    // Binds and starts serving; false with the reason when the socket cannot be bound.
    bool Start(std::string& error);
    void Stop();
    int Port() const;
    // The voice port; 0 when it is not enabled.
    int VoicePort() const;
    // The voice port's peer; null when it is not enabled.
    VoicePeer* Voice() { return m_Voice.get(); }

    // --- Triggers, toward every known peer (or the one given) ---
    void SendClose();
    void SendEmptyDatagram();
    void SendOversizeDatagram();
    void SendGarbage();
    // A pack packet enciphered with a key no account has.
    void SendWithWrongKey();
    // A pack packet with the clear flag set.
    void SendClearFlag();
    // A valid packet from another local port of this host.
    void SendFromOtherPort();
    // A voice answer with this code for the unit of the last switch-on request (5:3:2:7, target
    // 1, when none came): 6 ends the link, 1 grants it once more.
    void SendVoiceAnswer(int code);
    // Pack records to the handheld: the device's reply packs as command 0, owed like an answer
    // (the handheld's next clear flag does not drop them).
    void SendPacks(const std::vector<CPack>& packs, int subnet);

    // Empty unless the configuration asks for the record; from the `first` on.
    std::vector<DispatchRecord> Records(std::size_t first = 0) const;
    // Decoded type-1 packets received from handhelds with this command (duplicates dropped);
    // empty unless the configuration keeps them.
    std::vector<CPackRmt> ReceivedCommands(int command) const;
    // Every packet that reached the handlers, from the `first` on; empty unless kept.
    std::vector<CPackRmt> HandledPackets(std::size_t first) const;
    // Handles one datagram as if it had come in from that address, on the calling thread
    // (a test's schedule); the record and the faults apply as to any other.
    void Receive(const std::uint8_t* bytes, int length, std::uint32_t ip, int port);
    // Every peer's sender has put out what it was handed.
    bool Idle();
    int PeerCount() const;
    // Number of handheld packets that reached the handlers (after the duplicate filter).
    int Handled() const;
    // What the receiver dropped, the duplicate filter's refusals and duplicates included.
    const CReceivRmt::Counters& ReceiveCounters() const;
    // The console messages the simulated devices received.
    std::vector<ConsoleMessageRecord> ConsoleMessages() const { return m_Devices.Messages(); }

private:
    class Peer;
    class Receiver;
    friend class Receiver;

    struct Outgoing {
        std::chrono::steady_clock::time_point due;
        std::uint64_t order;
        std::vector<std::uint8_t> bytes;
        std::uint32_t ip;
        int port;
        std::shared_ptr<Peer> answerTo; // a late answer: put on this peer's queue when due
        CPackRmt answer;
        std::uint64_t voiceEnd = 0; // a late "ended": taken only while no other grant came since
        bool operator>(const Outgoing& o) const { return due != o.due ? due > o.due : order > o.order; }
    };

    // The wire toward the handhelds: faults, delay and reordering, then the socket.
    int Output(const std::uint8_t* bytes, int length, std::uint32_t ip, int port, bool noFaults = false);
    void WireProc();
    bool Roll(int percent);
    // Whether loss takes this datagram (lock held).
    bool Lose(const DispatchFaults& faults, const DispatchRecord& record, int number);
    void Record(DispatchRecord record);
    // Whether a datagram of this direction must be decoded: for the record, or for a loss
    // that counts the sends of each packet.
    bool NeedsDescription(const DispatchFaults& faults) const;
    DispatchRecord Describe(DispatchRecord::Direction direction, const std::uint8_t* bytes, int length,
                            std::uint32_t ip, int port, const CIdeaKey* key) const;

    // Handlers, on the receive thread.
    void Handle(const CPackRmt& packet, Peer& peer);
    void HandlePacks(const CPackRmt& packet, Peer& peer);
    void SendPieces(Peer& peer, int number, int onlyIndex);
    void Answer(Peer& peer, int command, const std::vector<std::uint8_t>& data, bool delayed);
    void HandleVoice(const CPackRmt& packet, Peer& peer);
    void ScheduleVoiceEnd(Peer& peer, const std::vector<std::uint8_t>& unit);
    std::shared_ptr<Peer> Keep(Peer& peer);
    std::vector<CPack> DeviceReplies(const CPack& request);

    Peer* FindPeer(std::uint32_t ip, int port);
    Peer* TryKeys(std::uint32_t ip, int port, const std::uint8_t* bytes, int length);
    void ForgetPeer(std::uint32_t ip, int port);
    std::vector<Peer*> AllPeers();

    DispatchConfig m_Config;
    std::unique_ptr<Receiver> m_Receiver;
    std::unique_ptr<VoicePeer> m_Voice;
    std::vector<std::uint8_t> m_VoiceUnit{5, 0, 3, 2, 7, 1}; // address bytes of the last request
    std::uint64_t m_VoiceGrants = 0;                         // grants so far
    bool m_VoiceLinkUp = false;                              // granted and not ended since
    CConsoleDevices m_Devices;                               // the consoles of the simulated devices

    mutable std::mutex m_Lock; // peers, record, random, counters
    std::vector<std::shared_ptr<Peer>> m_Peers;
    std::vector<std::shared_ptr<Peer>> m_Forgotten; // destroyed later on the receive thread
    std::vector<DispatchRecord> m_Records;
    std::vector<CPackRmt> m_Commands;
    std::mt19937 m_Random;
    int m_OutCount = 0;
    int m_InCount = 0;
    int m_Handled = 0;
    std::set<int> m_PiecesDropped;       // numbers whose first sending left pieces out
    std::map<std::string, int> m_Losses; // per direction and packet: sends lost so far
    std::vector<std::uint8_t> m_HeldIn;  // one datagram held back for reordering
    std::uint32_t m_HeldInIp = 0;
    int m_HeldInPort = 0;

    std::mutex m_WireLock;
    std::condition_variable m_WireChanged;
    std::vector<Outgoing> m_Wire; // a heap by due time
    std::uint64_t m_WireOrder = 0;
    bool m_WireRunning = false;
    std::thread m_WireThread;
};

} // namespace peers

#pragma once

// The receiving side of the remote driver and the owner of its one UDP socket. The receive
// thread takes each datagram, finds the peer's sender, deciphers and checks the packet, feeds
// acknowledgements and received idents to that sender, takes the answer of the one request
// that may be outstanding and passes every valid packet to the program (OnReceive).
// Datagrams that wait together are taken in one call and handled in turn; then each peer
// among them gets one answer (its acks on one carrier or on its next packet) and its window
// is refilled once. A repeat is still answered at once.
//
// Calling order: construct -> Start -> Connect -> CSendRmt::Start -> requests and traffic ->
// CSendRmt::Stop -> Stop. A subclass calls Stop in its own destructor: the receive thread
// calls its slots. Addresses are IPv4 in host order, ports in host order.
//
// By default the socket is connected to the default peer (GetSendRemote(0, 0)), so datagrams
// from anyone else never reach the driver and a peer's ICMP "port unreachable" reports the
// peer lost. SetPeerCheck relaxes this to the address alone, or (for a server with many
// peers) turns it off.

#include "core/crypto/link_key.h"
#include "platform/clock.h"
#include "platform/udp_socket.h"
#include "remote/config_pieces.h"
#include "remote/pack_rmt.h"
#include "remote/send_rmt.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <array>
#include <span>
#include <vector>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

// What a resend of a packet has in common with its first send (type, command, clear flag and
// data; not the ident or the acks, which a resend may add to), for the duplicate filter: every
// encoding of a packet has it.
std::uint64_t ContentDigest(const CPackRmt& packet);

// The request for configuration `number` (command 7): its whole text, or with an index (from 1)
// that one piece again; priority 1.
CPackRmt ConfigRequest(int number, unsigned index = 0);

class CReceivRmt {
public:
    static constexpr int kAnswerMs = 5000; // own address, slot, parameter configuration
    static constexpr int kPieceMs = 16000; // each configuration piece restarts it
    static constexpr int kAnswerSize = 242;

    // Wait states of the one request that may be outstanding.
    static constexpr int kWaitNone = 0;
    static constexpr int kWaitSubnet = 2;
    static constexpr int kWaitSlot = 4;
    static constexpr int kWaitConfig = 5;
    static constexpr int kWaitParamConfig = 6;

    enum class PeerCheck {
        AddressAndPort, // the socket is connected to the default peer
        AddressOnly,    // datagrams from any port of the default peer's address
        None,           // every sender (a server's socket)
    };

    explicit CReceivRmt(platform::Clock& clock = platform::SystemClock::Instance());
    virtual ~CReceivRmt();
    CReceivRmt(const CReceivRmt&) = delete;
    CReceivRmt& operator=(const CReceivRmt&) = delete;

    // --- Virtual slots, in this order; the programs' receiver overrides the pure ones ---
    // A stop has waited kThreadReportInterval more for the receive thread; by default nothing.
    virtual void ThreadNotEnding(const std::string& name);
    // One valid clear packet (header to CRC, `length` = L + 2); by default nothing.
    virtual void LogReceived(std::uint32_t ip, int port, const std::uint8_t* packet, int length);
    // The sender for a datagram from a peer GetSendRemote does not know; by default none (the
    // datagram is dropped).
    virtual CSendRmt* NewSendRemote(std::uint32_t ip, int port, const std::uint8_t* bytes, int length);
    virtual void LogText(const std::string& text, int code) = 0;
    virtual void LogError(const std::string& text, int code) = 0;
    // Not called by the library.
    virtual void LogBytes(const std::string& text, const std::uint8_t* bytes, int count) = 0;
    // A valid packet, on the receive thread; must not block for long.
    virtual void OnReceive(const CPackRmt& packet, CSendRmt* sender) = 0;
    // The sender of that peer; (0, 0) asks for the default peer, the dispatch server.
    virtual CSendRmt* GetSendRemote(std::uint32_t ip, int port) = 0;
    // The peer reset the link (ICMP unreachable) or sent an empty datagram.
    virtual void RemoteLost(std::uint32_t ip, int port) = 0;
    // A configuration piece that no AskConfig waits for (raw UTF-16 text); by default nothing.
    virtual void OnConfigPiece(int number, int index, const std::u16string& text, bool last, CSendRmt* sender);
    virtual std::string GetName() const;
    // Every datagram before anything else looks at it; false drops it. By default true. A
    // server uses it to forget a peer that opens its socket again ([00]).
    virtual bool AcceptDatagram(const std::uint8_t* bytes, int length, std::uint32_t ip, int port);

    // --- Set-up, before Start ---
    // Where to bind; port 0 = no fixed port (a 1-byte datagram [00] to the default peer opens
    // the socket).
    void SetLocalAddress(std::uint32_t ip, int port);
    void SetPeerCheck(PeerCheck check) noexcept { m_PeerCheck = check; }
    // Request time limits, for tests that must not wait the real ones.
    void SetTimeouts(int answerMs, int pieceMs) noexcept;

    // --- Operations ---
    // Bind and the receive thread. Throws ErrorXML with an empty text (already reported) and
    // the socket error when binding fails, or ("Error start CReceivRmt::WinSockProc", code).
    void Start();
    // 0 or the socket error code.
    int Bind();
    // One datagram under the send lock; the socket result (-1 on error, reported).
    int Send(const std::uint8_t* bytes, int length, std::uint32_t ip, int port);
    // Forms the link key in the default sender; sends nothing. False (reported through
    // LogText) without a default sender.
    bool Connect(std::string_view user, std::string_view password, const LinkKeyBase& base);
    // Ends the receive thread and closes the socket.
    void Stop();

    // --- Requests: one at a time, blocking the caller; failures throw ErrorXML (code 0) ---
    // Own node and slot in a subnet: "Not receive configuration" on time-out, "Undeclared
    // subnet" for a short answer or another subnet, "Not define handler pack sending" without
    // a default sender.
    void AskSubnet(int subnet, int& node, int& slot);
    // Whether the server declares the slot: "Not receive answer for ask slot availability".
    bool AskSlot(int subnet, int node, int slot);
    // Device total, configuration CRC and CFG: "Not receive param config".
    void AskParamConfig(std::uint16_t& total, std::uint32_t& crc, std::uint32_t& cfg);
    // Configuration text `number` as raw UTF-16: "Not receive configuration".
    void AskConfig(int number, std::u16string& text);

    // The link is lost: a request under way ends at once, unanswered, and so does every one
    // until the next Start (the server cannot answer them).
    void AbandonRequests();

    bool IsRunning() const noexcept { return m_Running.load(); }
    // The bound local port (0 when no socket).
    int LocalPort() const;
    int WaitState() const;

    // Counters of dropped input, for tests and logs.
    struct Counters {
        std::atomic<unsigned> received{0};  // valid packets
        std::atomic<unsigned> ignored{0};   // 1-5 bytes
        std::atomic<unsigned> oversize{0};  // longer than 259 bytes
        std::atomic<unsigned> invalid{0};   // bad header or CRC
        std::atomic<unsigned> unknown{0};   // no sender for the source
        std::atomic<unsigned> duplicate{0}; // ident already received
        std::atomic<unsigned> refused{0};   // an ident the peer cannot have sent (a replay)
    };
    const Counters& GetCounters() const noexcept { return m_Counters; }

    // Datagrams the receive thread takes in one call, all that wait up to this many.
    static constexpr int kBatch = 16;

protected:
    // The whole pipeline for one datagram (a server that holds datagrams back calls it).
    void HandleDatagram(const std::uint8_t* bytes, int length, std::uint32_t ip, int port);

private:
    // The tests' way in to HandleDatagrams (remote/testsupport/receiv_rmt_seam.h).
    friend class CReceivRmtSeam;

    // The pipeline for datagrams that waited together, all from one peer (the receive thread
    // does the same with what one receive took): each is handled, then every peer among them
    // gets one answer (the acks of all on one carrier or on its next packet) and its window
    // is refilled once.
    void HandleDatagrams(const std::vector<std::vector<std::uint8_t>>& datagrams, std::uint32_t ip, int port);
    // The peers that wait for their answer until the datagrams taken together are handled.
    class Replies {
    public:
        void Add(std::uint32_t ip, int port, bool refill);
        void Send(CReceivRmt& receiver);

    private:
        struct Peer {
            std::uint32_t ip;
            int port;
            bool refill;
        };
        std::vector<Peer> m_Peers;
    };
    void Handle(const std::uint8_t* bytes, int length, std::uint32_t ip, int port, Replies& replies);
    void WinSockProc();
    void HandleAnswer(const CPackRmt& packet, CSendRmt* sender);
    void HandlePiece(const CPackRmt& packet, CSendRmt* sender);
    CSendRmt* DefaultSender(); // throws "Not define handler pack sending"
    // Begins a request: wait state set before anything is queued.
    void BeginRequest(int state);
    struct Answer {
        bool answered = false;
        bool failed = false;
        int length = 0;
        std::array<std::uint8_t, kAnswerSize> bytes{};
    };
    // Waits for the answer of the current request and ends it (wait state 0).
    Answer WaitAnswer(int limitMs, bool restartOnProgress);
    void EndRequest();

    platform::Clock& m_Clock;
    platform::UdpSocket m_Socket;
    mutable std::mutex m_SendLock; // the sends, and opening and closing the socket
    std::mutex m_PauseLock;
    std::condition_variable m_Pause; // the wait before binding again; Stop ends it
    std::uint32_t m_LocalIp = 0;
    int m_LocalPort = 0;
    PeerCheck m_PeerCheck = PeerCheck::AddressAndPort;
    std::uint32_t m_PeerIp = 0; // the default peer, for the address check
    int m_AnswerMs = kAnswerMs;
    int m_PieceMs = kPieceMs;
    std::atomic<bool> m_Running{false};
    platform::WatchedThread m_Thread;

    // The request slot.
    std::mutex m_RequestSerial; // one request at a time
    mutable std::mutex m_SlotLock;
    std::condition_variable m_SlotChanged;
    int m_WaitState = kWaitNone;
    bool m_Answered = false;
    bool m_Abandoned = false; // the link was lost: requests end unanswered
    unsigned m_Progress = 0;
    std::array<std::uint8_t, kAnswerSize> m_Answer{};
    int m_AnswerLength = 0;
    int m_AskedSubnet = 0;
    int m_AskedNode = 0;
    int m_AskedSlot = 0;
    CConfigPieces m_Pieces;

    Counters m_Counters;
};

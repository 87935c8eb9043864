#pragma once

// Pocketa's driver object: the network model of lifts together with the remote driver toward
// the dispatch server and the chosen connection's parameters. It opens the connection (the
// parameter configuration, the cached or downloaded configuration, the model built from it),
// carries received packets to the program as packs and posted messages, collects the
// configuration pieces of tree nodes, and sends the model's frames.
//
// The driver's threads never touch a window: they post message numbers.

#include "consoles/common/console_driver.h"
#include "core/crypto/link_key.h"
#include "pocketa/model/lift_model.h"
#include "platform/app_event_numbers.h"
#include "platform/clock.h"
#include "core/bus/pack.h"
#include "platform/gui_queue.h"
#include "remote/handheld_path.h"
#include "remote/receiv_rmt.h"
#include "remote/send_rmt.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>

class CRoot;
class CRemotNode;

// Where the driver posts; any thread, never blocking.
class IPocketaPoster {
public:
    virtual ~IPocketaPoster() = default;
    virtual void PostToApp(platform::AppEvent message) = 0;
    // To the main view: the node of that number has its configuration.
    virtual void PostNodeAdded(int number) = 0;
};

// The voice link as the driver starts it on a grant. Throws ErrorXML when it cannot start;
// false when no lift dialog waits for that unit (the grant is then not taken).
class IVoiceStarter {
public:
    virtual ~IVoiceStarter() = default;
    virtual bool StartVoice(std::uint32_t serverIp, int voicePort, int subnet, int node, int slot, int address) = 0;
};

// The voice-link exchange (commands 9 and 10).
struct VoiceCommand {
    int subnet = 0;
    int node = 0;
    int slot = 0;
    int address = 0;
    int target = 0; // 1 cabin, 0 machine room
    int code = 0;   // request: 1 on, 2 off; answer: 1 granted, 6 ended, other refused
};
inline constexpr int kVoiceOn = 1, kVoiceOff = 2, kVoiceGranted = 1, kVoiceEndedCode = 6;
// The packet must be a type-1 packet of command 9 or 10 already; false (unchanged) otherwise.
bool BuildVoiceCommand(CPackRmt& packet, const VoiceCommand& command);
bool ParseVoiceCommand(const CPackRmt& packet, VoiceCommand& command);

// Priority of everything Pocketa queues.
inline constexpr int kPocketaPriority = 1;

class PocketaDisp final : public CLiftModel {
public:
    static constexpr int kKeepCount = 10;

    PocketaDisp(IConsoleReports& reports, IPocketaPoster& poster, platform::GuiQueue<CPack>& queue, CRoot& root,
                platform::Clock& clock = platform::SystemClock::Instance());
    ~PocketaDisp() override;

    // The chosen connection, copied in before Connect.
    int m_ConnectionNumber = 0;
    std::uint32_t m_ServerIp = 0; // host order
    int m_DataPort = 0;
    int m_VoicePort = 0;
    std::string m_User;
    std::string m_Password;
    int m_RingOption = 0;
    std::uint16_t m_SavedTotal = 0;
    std::uint32_t m_SavedCrc = 0;

    void SetProgramFolder(const std::filesystem::path& folder) { m_ProgramFolder = folder; }
    void SetKeyBase(const LinkKeyBase& base) { m_Base = base; }
    void SetVoiceStarter(IVoiceStarter* starter) { m_Voice = starter; }
    void SetPeerCheck(CReceivRmt::PeerCheck check) { m_Receiver.SetPeerCheck(check); }
    void SetTimeouts(int answerMs, int pieceMs) { m_Receiver.SetTimeouts(answerMs, pieceMs); }

    // Opens the connection; false after a reported or silent failure, both halves stopped.
    bool Connect();
    // Sender, then receiver; not connected afterwards.
    void Stop();
    std::filesystem::path GetConnectFileName() const;

    bool IsConnected() const noexcept { return m_Connected.load(); }
    bool FromCache() const noexcept { return m_FromCache; }
    std::uint16_t ReceivedTotal() const noexcept { return m_ReceivedTotal; }
    std::uint32_t ReceivedCrc() const noexcept { return m_ReceivedCrc; }
    int LocalPort() const { return m_Receiver.LocalPort(); }

    // A node's configuration text, waited for (the tree view's expand); throws ErrorXML.
    void AskConfig(int number, std::u16string& text);
    // One configuration request that is not waited for; the pieces come to OnConfigPiece.
    void RequestConfig(int number);
    // A driver command of the program (the voice-link requests) at Pocketa's priority.
    void QueueCommand(CPackRmt packet);
    // Everything queued toward the server has been handed to the socket.
    bool SendQueueIdle() const { return m_Sender.IsIdle(); }

    // CDisp: every pack of the frame as one packet with the clear flag.
    void SendPack(CPult* subnet, CPackFrame* frame) override;

    // On the receive thread.
    void OnReceive(const CPackRmt& packet);
    // Received packs that no bus frame could carry, per kind.
    unsigned ReceivedRefusals(PackRefusal kind) const noexcept { return m_Path.RefusalCount(kind); }
    void OnConfigPiece(int number, int index, const std::u16string& text, bool last, CSendRmt* sender);

private:
    class Receiver final : public CReportingReceiver {
    public:
        Receiver(PocketaDisp& owner, platform::Clock& clock)
            : CReportingReceiver(owner.m_Reports, clock), m_Owner(owner)
        {
        }
        void OnReceive(const CPackRmt& packet, CSendRmt* sender) override;
        CSendRmt* GetSendRemote(std::uint32_t ip, int port) override;
        void RemoteLost(std::uint32_t ip, int port) override;
        void OnConfigPiece(int number, int index, const std::u16string& text, bool last, CSendRmt* sender) override;

    private:
        PocketaDisp& m_Owner;
    };
    class Sender final : public CReportingSender {
    public:
        Sender(PocketaDisp& owner, platform::Clock& clock)
            : CReportingSender(owner.m_Reports, clock), m_Owner(owner) { }
        int Send(const std::uint8_t* bytes, int length, std::uint32_t ip, int port) override;
        void RemoteLost(std::uint32_t ip, int port) override;

    private:
        PocketaDisp& m_Owner;
    };

    void LinkLost();

    IConsoleReports& m_Reports;
    IPocketaPoster& m_Poster;
    CRoot& m_Root;
    platform::Clock& m_Clock;
    std::filesystem::path m_ProgramFolder;
    LinkKeyBase m_Base{};
    IVoiceStarter* m_Voice = nullptr;
    std::atomic<bool> m_Connected{false};
    bool m_FromCache = false;
    std::uint16_t m_ReceivedTotal = 0;
    std::uint32_t m_ReceivedCrc = 0;

    remote::HandheldPath m_Path;
    Receiver m_Receiver;
    Sender m_Sender; // after the receiver: the sender is destroyed first
};

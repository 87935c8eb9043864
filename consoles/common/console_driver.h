#pragma once

// The driver of a stand-alone console: the remote driver's receiver and sender toward the
// dispatch server, the one target device in the network model, the thread that probes the
// device and then keeps the link to it alive, the receive filter that passes only the
// target's answers, and the console messages. The unit console (RMEM) and the station console
// (MECS) differ in a few rules, chosen by the variant; how reports reach the user (log and
// box, or box only) is the reporter's.
//
// The driver's threads never touch a window: they post the four events by number.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <thread>

#include "consoles/common/connection_params.h"
#include "consoles/common/console_link.h"
#include "consoles/common/console_protocol.h"
#include "consoles/common/reporting_link.h"
#include "core/bus/device_tree.h"
#include "core/bus/error_xml.h"
#include "core/bus/pack.h"
#include "core/crypto/link_key.h"
#include "platform/app_event_numbers.h"
#include "platform/clock.h"
#include "platform/gui_queue.h"
#include "remote/handheld_path.h"
#include "remote/receiv_rmt.h"
#include "remote/send_rmt.h"

enum class ConsoleVariant {
    Unit,    // RMEM; keys once answered; VERSION first
    Station, // MECS; keys while MECS; M first
};

struct DriverTiming {
    int probeMs = 5000;                   // between probes
    int keepAliveMs = 20000;              // between keep-alives
    int exitPauseMs = 1000;               // after the exit message, before the link stops
    int answerMs = CReceivRmt::kAnswerMs; // own address and slot requests
};

class CConsoleDriver final : public CDisp, public IConsoleLink {
public:
    static constexpr int kMaxProbes = 3;
    static constexpr int kKeepCount = 10;
    // The program's own place asked for first.
    static constexpr int kHomeNode = 0, kHomeSlot = 8;

    CConsoleDriver(ConsoleVariant variant, IConsoleReports& reports, std::function<void(platform::AppEvent)> post,
                   platform::Clock& clock = platform::SystemClock::Instance());
    ~CConsoleDriver() override;

    ConnectionParams& Params() { return m_Params; }
    void SetKeyBase(const LinkKeyBase& base) { m_Base = base; }
    void SetTiming(const DriverTiming& timing);
    void SetPeerCheck(CReceivRmt::PeerCheck check) { m_Receiver.SetPeerCheck(check); }

    // Starts the link and the probing thread for the target of Params(). On an error the link
    // is stopped again, the error reported once, and the result is false.
    bool Connect();
    // Ends the probing thread, then the link (the sender delivers its close packet).
    void Stop();

    bool IsRunning() const noexcept { return m_Running.load(); }
    platform::GuiQueue<CPack>& Queue() { return m_Queue; }
    CPult* TargetSubnet() const noexcept { return m_TargetSubnet; }
    CDev* TargetDevice() const noexcept { return m_TargetDevice; }
    int ProbesSent() const noexcept { return m_Probes.load(); }
    // The probing thread still runs: it probes, or sends keep-alives after a flagged answer.
    bool ProbingThreadAlive() const { return m_Thread.Alive(); }
    int LocalPort() const { return m_Receiver.LocalPort(); }

    // IConsoleLink.
    void SendKey(int a, int b) override;
    void SendExit() override;
    void SetProbeAnswer(bool flag) override;
    bool IsAnswered() const override { return m_Answered.load(); }
    bool HasProtocolFlag() const override { return m_Flag.load(); }
    bool PopPack(CPack& pack) override { return m_Queue.TryPop(pack); }
    std::string TargetCaption() const override;

    // CDisp: every pack of the frame as one packet with the clear flag.
    void SendPack(CPult* subnet, CPackFrame* frame) override;

    // The receive path: only the target's answers (on the receive thread).
    void OnReceive(const CPackRmt& packet);
    // Received packs that no bus frame could carry, per kind.
    unsigned ReceivedRefusals(PackRefusal kind) const noexcept { return m_Path.RefusalCount(kind); }

private:
    class Receiver final : public CReportingReceiver {
    public:
        Receiver(CConsoleDriver& owner, platform::Clock& clock)
            : CReportingReceiver(owner.m_Reports, clock), m_Owner(owner)
        {
        }
        void OnReceive(const CPackRmt& packet, CSendRmt* sender) override;
        CSendRmt* GetSendRemote(std::uint32_t ip, int port) override;
        void RemoteLost(std::uint32_t ip, int port) override;

    private:
        CConsoleDriver& m_Owner;
    };
    class Sender final : public CReportingSender {
    public:
        Sender(CConsoleDriver& owner, platform::Clock& clock) : CReportingSender(owner.m_Reports, clock), m_Owner(owner)
        {
        }
        int Send(const std::uint8_t* bytes, int length, std::uint32_t ip, int port) override;
        void RemoteLost(std::uint32_t ip, int port) override;

    private:
        CConsoleDriver& m_Owner;
    };

    bool IsTargetAnswer(const CPack& pack) const noexcept;
    void BuildTargetModel();
    void Send(const ConsoleMessage& message);
    void DrivTstProc();
    // Waits at most `ms` for a wake-up or the stop; takes the wake-up.
    void WaitForWake(int ms);
    void Wake();
    void Post(platform::AppEvent event) const;
    // The first loss of the link since it opened is posted; later errors are lines only.
    void LinkLost();

    const ConsoleVariant m_Variant;
    IConsoleReports& m_Reports;
    std::function<void(platform::AppEvent)> m_Post;
    platform::Clock& m_Clock;
    ConnectionParams m_Params;
    LinkKeyBase m_Base{};
    DriverTiming m_Timing;
    platform::GuiQueue<CPack> m_Queue;
    remote::HandheldPath m_Path;
    CPult* m_TargetSubnet = nullptr;
    CDev* m_TargetDevice = nullptr;
    std::atomic<bool> m_Running{false};
    std::atomic<bool> m_Answered{false};
    std::atomic<bool> m_Flag{false};
    std::atomic<int> m_Probes{0};

    std::mutex m_WakeLock;
    std::condition_variable m_WakeChanged;
    bool m_WakePending = false;
    platform::WatchedThread m_Thread;

    Receiver m_Receiver;
    Sender m_Sender; // after the receiver: the sender is destroyed first
};

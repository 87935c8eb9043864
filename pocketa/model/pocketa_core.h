#pragma once

// What the application object of Pocketa does below its windows: it owns the long-lived
// objects, forwards the driver's messages to the one active receiver, counts the lifts on a
// timer and decides the call sound, and saves the connection state at exit.

#include "consoles/common/console_reports.h"
#include "consoles/common/handheld_log.h"
#include "consoles/common/password_store.h"
#include "pocketa/model/connection_list.h"
#include "pocketa/model/lift_model.h"
#include "pocketa/model/pocketa_disp.h"
#include "pocketa/model/remot_node.h"
#include "core/bus/pack.h"
#include "platform/gui_queue.h"
#include "platform/watched_thread.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>

class CMessageBoxService;

// A window that takes forwarded messages (posted, never sent).
class IMessageReceiver {
public:
    virtual ~IMessageReceiver() = default;
    virtual void PostMessage(platform::AppEvent message) = 0;
};

// What the shell does for the core on the user-interface thread.
class IPocketaShell {
public:
    virtual ~IPocketaShell() = default;
    // The box of a lost link, then the main window closes.
    virtual void LinkLost(const std::string& text) = 0;
    // The call sound: played in a loop while on.
    virtual void SetCallSound(bool on) = 0;
};

// The unit console's reports (bad log with boxes, packet log) with Pocketa's line for a
// thread that does not end.
class CPocketaReports final : public IConsoleReports {
public:
    CPocketaReports(CBadLog& bad, CRemLog& packets, CMessageBoxService& boxes) : m_Bad(bad), m_Unit(bad, packets, boxes)
    {
    }
    void Text(const std::string& text) override { m_Unit.Text(text); }
    void Error(const std::string& text, int code) override { m_Unit.Error(text, code); }
    void ErrorLine(const std::string& text, int code) override { m_Unit.ErrorLine(text, code); }
    void Line(const std::string& text) override { m_Unit.Line(text); }
    void Dump(const std::string& text, std::span<const std::uint8_t> bytes) override { m_Unit.Dump(text, bytes); }
    void Report(const std::string& text) override { m_Unit.Report(text); }
    void PacketReceived(std::uint32_t ip, int port, std::span<const std::uint8_t> bytes) override
    {
        m_Unit.PacketReceived(ip, port, bytes);
    }
    void PacketSent(std::uint32_t ip, int port, std::span<const std::uint8_t> bytes) override
    {
        m_Unit.PacketSent(ip, port, bytes);
    }
    void ThreadNotEnding(const std::string& name) override
    {
        m_Bad.WriteLine(name + platform::kThreadNotCompletedText);
    }

private:
    CBadLog& m_Bad;
    CUnitReports m_Unit;
};

// The driver's events the application forwards to the active receiver, as they are.
inline constexpr platform::AppEvent kForwardedEvents[] = {
    platform::AppEvent::MessagesQueued, platform::AppEvent::PacketSent,    platform::AppEvent::PacketReceived,
    platform::AppEvent::VoiceStarted,   platform::AppEvent::VoiceRefused,  platform::AppEvent::VoiceEnded,
    platform::AppEvent::VoiceSent,      platform::AppEvent::VoiceReceived,
};
// One of kForwardedEvents, by number.
bool IsForwardedEvent(int number) noexcept;

// Large screen: both sides below 4000 and at least 480 x 640 in either orientation.
bool IsLargeScreen(int width, int height) noexcept;

class CPocketaCore {
public:
    static constexpr int kCountIntervalMs = 500;

    // `keyFile`: the user's key of the stored passwords.
    CPocketaCore(CMessageBoxService& boxes, IPocketaShell& shell, IPocketaPoster& poster,
                 const std::filesystem::path& keyFile, platform::Clock& clock = platform::SystemClock::Instance());
    ~CPocketaCore();

    // Folders "BadPult" and "LogPult", the logs and "Start".
    void Start(const std::filesystem::path& programFolder);
    // "ListConnect.XML" in the program folder.
    std::filesystem::path ListFile() const { return m_ProgramFolder / "ListConnect.XML"; }
    // Stops the driver; after a completed connection writes the cache and the totals the
    // server reported into the chosen connection and the list file; then "Stop".
    void Exit();

    void SetActiveReceiver(IMessageReceiver* receiver);
    IMessageReceiver* ActiveReceiver();
    // One of kForwardedEvents to the active receiver; dropped when there is none.
    void Forward(platform::AppEvent message);
    // 32869: the box and the close, once.
    void OnLinkLost();
    // The counting pass of the timer: the counters, the call sound, 32879 to the receiver.
    void CountTick();
    LiftCounters Counters() const;

    // The line in the bad log and a box with OK.
    void ReportText(const std::string& text);

    CBadLog& BadLog() { return m_BadLog; }
    // The link's reports: the driver's and the voice link's errors.
    IConsoleReports& Reports() noexcept { return m_Reports; }
    CRemLog& PacketLog() { return m_PacketLog; }
    platform::GuiQueue<CPack>& Queue() { return m_Queue; }
    CRoot& Root() { return m_Root; }
    PocketaDisp& Disp() { return m_Disp; }
    CListDisp& Connections() { return m_List; }
    const std::filesystem::path& ProgramFolder() const { return m_ProgramFolder; }

    std::array<std::uint16_t, 4> m_Version{};
    bool m_LargeScreen = false;
    std::atomic<bool> m_TreeComplete{false};

private:
    CMessageBoxService& m_Boxes;
    IPocketaShell& m_Shell;
    platform::Clock& m_Clock;
    CBadLog m_BadLog;
    CRemLog m_PacketLog;
    CPocketaReports m_Reports;
    std::filesystem::path m_ProgramFolder;
    platform::GuiQueue<CPack> m_Queue;
    CPasswordStore m_Passwords;
    CRoot m_Root;
    PocketaDisp m_Disp;
    CListDisp m_List;

    mutable std::mutex m_AppLock; // the active receiver and the counters
    IMessageReceiver* m_Receiver = nullptr;
    LiftCounters m_Counters;
    bool m_SoundOn = false;
    bool m_LinkLostShown = false;
};

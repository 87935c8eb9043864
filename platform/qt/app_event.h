#pragma once

#include <string>

// Every number of a posted event in the system, in one list. The numbers are those of the
// original window messages (WM_APP = 32768) and serve as the Qt event types, so a number
// means the same in logs and traces as it always did.
//
// Two numbers have two meanings, one per program family; both names stay on the number:
//   32869: VoiceLinkUp in Movix (WM_APP+101), LinkLost in the handheld programs;
//   32870: Reconnect in Kvintor, MessagesQueued in the handheld programs.
// A receiver knows which program it belongs to, so the number alone is never ambiguous there.

#include <QEvent>

#include <cstdint>

// Append only: the values are fixed by the programs that post and handle them.
enum class AppEvent : int {
    FramesReceived = 32868,    // WM_APP+100: frames are waiting in the received-frame queue (desktop)
    VoiceLinkUp = 32869,       // WM_APP+101: Movix, a lift's loudspeaker link is up (lParam: the CSlot)
    LinkLost = 32869,          // handheld: the server link is lost
    MessagesQueued = 32870,    // handheld: pack frames wait in the received-frame queue
    Reconnect = 32870,         // Kvintor (WM_APP+102): reopen the port at the new speed
    PacketSent = 32871,        // handheld: a packet went out
    PacketReceived = 32872,    // handheld: a packet came in
    VoiceStarted = 32873,      // Pocketa: the voice link was granted and started
    VoiceRefused = 32874,      // Pocketa: the voice link was refused
    VoiceEnded = 32875,        // Pocketa: the server ended the voice link
    VoiceSent = 32876,         // Pocketa: a voice datagram went out
    VoiceReceived = 32877,     // Pocketa: a voice datagram came in
    NodeAdded = 32878,         // Pocketa: a node's configuration is complete (w: number, l: node)
    CountersChanged = 32879,   // Pocketa: the lift counters were recomputed
    BusFramesReceived = 32968, // Kvintor (WM_APP+200): frames wait in ReceivedQueue
    LiftsChanged = 32880,      // Movix: lift threads asked for redraws, a fit or a box (drained by the window)
};

// The distinct numbers, lowest first.
inline constexpr int kAppEventNumbers[] = {32868, 32869, 32870, 32871, 32872, 32873, 32874,
                                           32875, 32876, 32877, 32878, 32879, 32880, 32968};

// The names of a number for logs ("VoiceLinkUp/LinkLost"); "AppEvent <n>" for any other.
std::string AppEventName(int number);

// Reserves every number with Qt so that no other code is given one of them as a new event
// type. True when all were free (or reserved before by this function).
bool ReserveAppEventTypes();

// A posted event: the number and the two values the message carried.
class CAppEvent final : public QEvent {
public:
    explicit CAppEvent(AppEvent number, std::intptr_t wParam = 0, std::intptr_t lParam = 0);

    AppEvent Number() const noexcept { return m_Number; }
    std::intptr_t WParam() const noexcept { return m_WParam; }
    std::intptr_t LParam() const noexcept { return m_LParam; }

    static QEvent::Type TypeOf(AppEvent number) noexcept { return static_cast<QEvent::Type>(number); }
    // The event as a CAppEvent of that number, or null.
    static const CAppEvent* As(const QEvent* event, AppEvent number) noexcept;

private:
    AppEvent m_Number;
    std::intptr_t m_WParam;
    std::intptr_t m_LParam;
};

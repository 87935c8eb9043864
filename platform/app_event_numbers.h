#pragma once

// Every number of a posted event in the system, in one list. The numbers are those of the
// original window messages (WM_APP = 32768); the Qt side uses them as its event types, so a
// number means the same in logs and traces as it always did. Threads without Qt post these.
//
// Two numbers have two meanings, one per program family; both names stay on the number:
//   32869: VoiceLinkUp in Movix (WM_APP+101), LinkLost in the handheld programs;
//   32870: Reconnect in Kvintor, MessagesQueued in the handheld programs.
// A receiver knows which program it belongs to, so the number alone is never ambiguous there.

#include <array>
#include <cstddef>
#include <iterator>
#include <string>

namespace platform {

// Append only: the values are fixed by the programs that post and handle them.
enum class AppEvent : int {
    FramesReceived = 32868,  // WM_APP+100: frames are waiting in the received-frame queue (desktop)
    VoiceLinkUp = 32869,     // WM_APP+101: Movix, a lift's loudspeaker link is up (lParam: the CSlot)
    LinkLost = 32869,        // handheld: the server link is lost
    MessagesQueued = 32870,  // handheld: packs wait in the received-pack queue
    Reconnect = 32870,       // Kvintor (WM_APP+102): reopen the port at the new speed
    PacketSent = 32871,      // handheld: a packet went out
    PacketReceived = 32872,  // handheld: a packet came in
    VoiceStarted = 32873,    // Pocketa: the voice link was granted and started
    VoiceRefused = 32874,    // Pocketa: the voice link was refused
    VoiceEnded = 32875,      // Pocketa: the server ended the voice link
    VoiceSent = 32876,       // Pocketa: a voice datagram went out
    VoiceReceived = 32877,   // Pocketa: a voice datagram came in
    NodeAdded = 32878,       // Pocketa: a node's configuration is complete (w: the node number)
    CountersChanged = 32879, // Pocketa: the lift counters were recomputed
    LiftsChanged = 32880,    // Movix: lift threads asked for redraws or a fit (drained by the window)
    BoxesQueued = 32881,     // Movix: lift threads queued error boxes (drained by the application)
};

// Every event by number with its name for logs; the names of a shared number in the order
// the name of that number lists them.
struct AppEventEntry {
    AppEvent event;
    const char* name;
};

inline constexpr AppEventEntry kAppEvents[] = {
    {AppEvent::FramesReceived, "FramesReceived"},
    {AppEvent::VoiceLinkUp, "VoiceLinkUp"},
    {AppEvent::LinkLost, "LinkLost"},
    {AppEvent::Reconnect, "Reconnect"},
    {AppEvent::MessagesQueued, "MessagesQueued"},
    {AppEvent::PacketSent, "PacketSent"},
    {AppEvent::PacketReceived, "PacketReceived"},
    {AppEvent::VoiceStarted, "VoiceStarted"},
    {AppEvent::VoiceRefused, "VoiceRefused"},
    {AppEvent::VoiceEnded, "VoiceEnded"},
    {AppEvent::VoiceSent, "VoiceSent"},
    {AppEvent::VoiceReceived, "VoiceReceived"},
    {AppEvent::NodeAdded, "NodeAdded"},
    {AppEvent::CountersChanged, "CountersChanged"},
    {AppEvent::LiftsChanged, "LiftsChanged"},
    {AppEvent::BoxesQueued, "BoxesQueued"},
};

namespace app_event_detail {
constexpr bool InNumberOrder() noexcept
{
    for (std::size_t i = 1; i < std::size(kAppEvents); ++i)
        if (static_cast<int>(kAppEvents[i - 1].event) > static_cast<int>(kAppEvents[i].event))
            return false;
    return true;
}
static_assert(InNumberOrder(), "kAppEvents is kept in number order");

constexpr std::size_t DistinctCount() noexcept
{
    std::size_t n = 0;
    for (std::size_t i = 0; i < std::size(kAppEvents); ++i)
        if (i == 0 || kAppEvents[i].event != kAppEvents[i - 1].event)
            ++n;
    return n;
}
} // namespace app_event_detail

// The distinct numbers, lowest first.
inline constexpr auto kAppEventNumbers = [] {
    std::array<int, app_event_detail::DistinctCount()> numbers{};
    std::size_t n = 0;
    for (std::size_t i = 0; i < std::size(kAppEvents); ++i)
        if (i == 0 || kAppEvents[i].event != kAppEvents[i - 1].event)
            numbers[n++] = static_cast<int>(kAppEvents[i].event);
    return numbers;
}();

constexpr int AppEventNumber(AppEvent event) noexcept { return static_cast<int>(event); }

// The names of a number for logs ("VoiceLinkUp/LinkLost"); "AppEvent <n>" for any other.
std::string AppEventName(int number);

} // namespace platform

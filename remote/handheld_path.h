#pragma once

// The one path between the remote driver and a handheld program, both ways. A received
// packet's pack records are read where they lie; each pack the program takes goes to its pack
// queue, unless no bus frame could carry it: that is counted per kind and the first of each
// kind logged, as the device tree counts what it refuses to send. The window is told by
// posted events and drains the queue on its own thread. A frame of the program's model goes
// out as one packet with the clear flag per pack.
//
// Receive is called on the receive thread, Send on whichever thread flushes the model.

#include "core/bus/device_tree.h"
#include "core/bus/pack.h"
#include "core/bus/pack_frame.h"
#include "platform/app_event_numbers.h"
#include "platform/gui_queue.h"
#include "remote/pack_rmt.h"
#include "remote/send_rmt.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace remote {

// Where the programs differ on the path; the rest of it is the same for all.
struct HandheldRules {
    // Which received packs the program takes; every one when empty.
    std::function<bool(const CPack&)> accept;
    // True: PacketReceived for each pack queued and PacketSent for each packet sent (the
    // consoles). False: PacketReceived for each packet that comes and one PacketSent for a
    // frame that sent any (Pocketa).
    bool eventPerPack = false;
    // The send queue's order of the packets; the frame's kind byte when none.
    std::optional<int> priority;
};

// What the path tells the program; any thread, never blocking.
struct HandheldHooks {
    std::function<void(platform::AppEvent)> post; // to the window
    std::function<void(const std::string&)> log;  // a line of the log
    std::function<void()> lost;                   // the server closed the link
};

class HandheldPath {
public:
    // `sender` is only used by Send, so it may be a member constructed after the path.
    HandheldPath(HandheldRules rules, platform::GuiQueue<CPack>& queue, CSendRmt& sender, HandheldHooks hooks);

    enum class Taken {
        Packs, // command 0: its packs went their way
        Close, // the server closed the link: `lost` was called
        Other, // any other packet, for the program to read
    };
    Taken Receive(const CPackRmt& packet);

    // Every pack of the frame as one packet with the clear flag on `subnet`; the number of
    // packets put into the send queue.
    int Send(int subnet, const CPackFrame& frame);

    // Received packs no frame could carry, per kind.
    unsigned RefusalCount(PackRefusal kind) const noexcept { return m_Refusals.Of(kind); }

private:
    void TakePacks(const CPackRmt& packet);
    void Tell(platform::AppEvent event) const;

    const HandheldRules m_Rules;
    platform::GuiQueue<CPack>& m_Queue;
    CSendRmt& m_Sender;
    const HandheldHooks m_Hooks;
    CPackRefusals m_Refusals;
};

// The packs of a frame as built (header, then length byte and pack after length byte), each
// with the frame's kind and channel; the walk stops at the first length byte outside 6..59.
std::vector<CPack> BuiltFramePacks(const CPackFrame& frame);

} // namespace remote

#pragma once

// The poll round of a lift view: which requests it sends its unit, from what it knows of it.
// Both lift views send the same rounds through SendPollRequest; each keeps its kind byte, its
// direct channel and what it does with a failing send.
//
// Rounds 0 and 1 probe the three main-state formats (2, 1, then the short one) and ask for the
// floors. From round 2, a known format is subscribed to where the slot takes subscriptions
// (format 0 with the floors beside it; never for type 6), else asked for; an unknown format
// is probed until round 4 and its floors asked for. A unit not yet identified is asked its
// kind and state record; a slot that has not reported itself, its slot report.

#include "core/bus/device_tree.h"
#include "core/bus/lift_main_state.h"

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace bus {

// Subscription periods, in seconds.
inline constexpr int kSubscriptionPeriod = 60;
inline constexpr int kLongSubscriptionPeriod = 240;    // type 12, where the view asks for it
inline constexpr int kLongestSubscriptionPeriod = 300; // the longest the 4-bit period code holds

enum class PollAction {
    Ask,           // command 58 with the sub-command
    Subscribe,     // command 46 for the sub-command
    AskState,      // command 57, the state record
    AskSlotReport, // command 56 to the slot itself
};

struct PollRequest {
    PollAction action = PollAction::Ask;
    DeviceSubCommand sub = DeviceSubCommand::Unknown; // Ask and Subscribe
    // A data block of four bytes, its first the state format asked for; empty when size 0.
    std::array<std::uint8_t, 4> block{};
    std::size_t blockSize = 0;
    int period = 0; // Subscribe: seconds; 0 ends the subscription

    std::span<const std::uint8_t> Data() const noexcept { return {block.data(), blockSize}; }
    bool operator==(const PollRequest&) const = default;
};

// What a round is planned from.
struct PollInputs {
    int round = 0;             // rounds sent before this one
    int format = -1;           // the unit's state format; -1 while not known
    bool capable = false;      // its slot takes subscriptions
    int type = 0;              // the unit's kind
    bool identified = false;   // a state record came with the kind known (IsIdentified)
    bool slotAnswered = false; // the slot has reported itself
    // Type 12 subscribes for kLongSubscriptionPeriod (the dispatcher's monitor keeps many
    // lifts subscribed; the handheld subscribes only while a lift's dialog is open).
    bool longPeriodForType12 = false;
};

struct PollPlan {
    std::vector<PollRequest> requests;
    bool subscribes = false; // the round subscribes
    int period = kSubscriptionPeriod;
};

PollPlan PlanPollRound(const PollInputs& inputs);
// The requests that end the subscriptions a unit of these inputs holds (round, identification
// and slot report play no part); none where it holds none.
std::vector<PollRequest> PlanSubscriptionEnd(const PollInputs& inputs);

// Ends those subscriptions: each request through `send`, then `flush` once; nothing where the
// unit holds none. Each view sends with its own kind and handles its own failing sends.
void SendSubscriptionEnd(const PollInputs& inputs, const std::function<void(const PollRequest&)>& send,
                         const std::function<void()>& flush);

// The identification pair: the unit's kind (58/0), then its state record (57/1).
std::array<PollRequest, 2> IdentificationRequests();

// "Ask MainState [2]", "Subscribe Floors 60 s", "AskState", "AskSlotReport" (logs and test
// output).
std::string PollRequestText(const PollRequest& request);

// Command 58 with `sub` to the device, as CDev::SendCommand.
bool SendDeviceRequest(CDev& device, int kind, DeviceSubCommand sub, std::span<const std::uint8_t> data = {});

// Period code of a subscription: 0 for a period of 0 or less (the end of it), else the 20-second
// units rounded up, 4 bits. A longer period than kLongestSubscriptionPeriod is held at it:
// 301..320 s would wrap to 0, which the unit reads as the end.
int SubscriptionPeriodCode(int periodSeconds) noexcept;
// The command-46 subscription of device `address` from the subnet's own address. `data` holds
// the groups' bytes; its length rounds up to whole groups of 4 (missing bytes read 0), at most 3
// groups.
CPack BuildSubscription(int dstModule, int dstSlot, int ownModule, int ownSlot, int address, int periodSeconds,
                        int subCommand, std::span<const std::uint8_t> data) noexcept;

// One request of a plan appended to the device's slot frame (not flushed), with `kind` and on the
// device's direct channel: Ask as SendDeviceRequest, Subscribe as BuildSubscription, AskState the
// state record, AskSlotReport a pack from the subnet's own address to the slot itself. False
// where the device has no route; a failing send throws as the slot's does.
bool SendPollRequest(CDev& device, int kind, const PollRequest& request);

} // namespace bus

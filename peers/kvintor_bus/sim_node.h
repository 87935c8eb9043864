#pragma once

// A whole simulated node module, as kvintor_sim_pty puts it on a pseudo-terminal: slot
// devices of each kind with their parameter memories, firmware modules, lift units behind a
// local-bus controller, memory images from files. The switches choose it:
//
//   --baud N              the bus speed (9600)
//   --module N            the node module number (12)
//   --slot STATION:KIND   a slot device; the switches after it up to the next --slot are its own
//   --iap                 the slot's equipment has a firmware module (after --unit: that unit)
//   --unit ADDRESS[:TYPE] a lift unit 1..31 behind the slot's local-bus controller
//   --memory FILE         the slot's 2048-byte parameter memory (after --unit: the unit's
//                         64-byte NVRAM), as Kvintor's NVRAM window saves them
//   --split-replies       an answer of more than one pack comes in two frames back to back
//   --late-second-half    ... the second only after Kvintor's next frame, with the mark it was made with
//   --answer-late MS      answers wait MS milliseconds
//   --repeat-late MS      a repeat is answered by a frame holding only the mark, MS milliseconds late
//
// Without --slot: the demo node (DefaultSimNode).

#include "peers/kvintor_bus/sim_bus.h"
#include "peers/kvintor_bus/sim_station.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace peers {

struct SimNodeOptions {
    int baud = 9600;
    int module = 12;
    std::vector<SimSlotConfig> stations; // the slot devices
};

// A local-bus controller (kind 3) in slot 0 with lift units 1, 2 and 5, an Ethernet link
// controller (39) in slot 2, a GSM link controller (37) in slot 4 and a radio controller (38)
// in slot 6; every slot and lift unit with a firmware module.
SimNodeOptions DefaultSimNode(int module = 12, int baud = 9600);

// A slot device of `kind` at `station` with the parameter memory of its kind.
SimSlotConfig SimSlotOfKind(int module, int station, int kind, int baud);
// The parameter memory a simulated device of `kind` starts with: the 64 words in bytes
// 0..127 (word 13 the bus speed), an Ethernet controller's own row and one link row, a GSM
// controller's rows, strings and timing; the rest empty (FF).
std::array<std::uint8_t, 2048> SimKindMemory(int kind, int module, int station, int baud);
// A lift unit of `type` with its NVRAM words and a firmware module.
SimLiftUnit SimUnit(int address, int type);
// A firmware module with three pages, the first holding an active image.
std::shared_ptr<SimIapModule> SimFlash();

inline constexpr std::string_view kSimNodeUsage =
    "[--baud N] [--module N] [--split-replies [--late-second-half]] [--answer-late MS] [--repeat-late MS] "
    "[--slot STATION:KIND [--iap] [--memory FILE] [--unit ADDRESS[:TYPE] [--iap] [--memory FILE]]...]...";

// The node the switches describe; nullopt with `error` the message (peers/options.h).
std::optional<SimNodeOptions> ParseSimNodeSwitches(const std::vector<std::string>& args, std::string& error);

// Every slot device of the node on the bus, in the order given.
std::vector<std::shared_ptr<SimSlotDevice>> AddSimNode(SimBus& bus, const SimNodeOptions& node);

} // namespace peers

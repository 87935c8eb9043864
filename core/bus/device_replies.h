#pragma once

// Packs that a device or node sends: what the simulated devices answer with.

#include "core/bus/pack.h"

#include <cstdint>
#include <span>

// Command 13, the answer to a memory request: address, count and status as the request had
// them, then all of `data` as octets (the last group padded with zeros). False, and the pack
// left empty, for a count outside 0..63 or more than 39 data bytes.
bool BuildMemoryReply(CPack& pack, int dstModule, int dstSlot, int srcModule, int srcSlot, int address, int count,
                      int status, std::span<const std::uint8_t> data = {});

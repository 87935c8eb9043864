#pragma once

// Operations a lift monitor needs on packs and the tree: state subscriptions (command 46),
// the alarm priority of a state flag, the reset of a device's identification and lookups by number.

#include "core/bus/device_tree.h"
#include "core/bus/pack.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

// Priority of a lift unit's alarm flag (0 for flags that are no alarm): the higher one shows.
int StateBitPriority(int flag) noexcept;
// The highest priority of the alarm flags 0..35 set in `state`; 0 for none.
int TopAlarm(const CDevState& state) noexcept;

// Period code of a subscription: 0 for period 0, else ((period - 1) / 20 + 1) & 0x0F.
int SubscriptionPeriodCode(int periodSeconds) noexcept;
// Builds the command-46 subscription of device `address` on the slot from the subnet's own
// address and appends it with kind 32 (not flushed). `data` holds the groups' bytes; its
// length rounds up to whole groups of 4 (missing bytes read 0), at most 3 groups.
bool SendSubscription(CSlot& slot, int address, int periodSeconds, int subCommand, std::span<const std::uint8_t> data,
                      int directChannel = kNoDirectChannel);
// The pack SendSubscription appends.
CPack BuildSubscription(int dstModule, int dstSlot, int ownModule, int ownSlot, int address, int periodSeconds,
                        int subCommand, std::span<const std::uint8_t> data) noexcept;

// bus::IsIdentified of the device's kind and subtype.
bool IsIdentified(const CDev& device) noexcept;
// Type, subtype and flags 0, the second state record empty, state format -1, identification
// pending; the number, slot, time stamps and the first state record stay.
void ResetState(CDev& device) noexcept;

// The first subnet with that number in the list; null when none.
CPult* FindSubnetByNumber(int number, const std::vector<std::unique_ptr<CPult>>& subnets) noexcept;

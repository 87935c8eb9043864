#pragma once

// Operations a lift monitor needs on the tree: the alarm priority of a state flag, the reset of
// a device's identification and lookups by number.

#include "core/bus/device_tree.h"
#include "core/bus/pack.h"

#include <memory>
#include <vector>

// Priority of a lift unit's alarm flag (0 for flags that are no alarm): the higher one shows.
int StateBitPriority(int flag) noexcept;
// The highest priority of the alarm flags 0..35 set in `state`; 0 for none.
int TopAlarm(const CDevState& state) noexcept;

// bus::IsIdentified of the device's kind and subtype.
bool IsIdentified(const CDev& device) noexcept;
// Type, subtype and flags 0, the second state record empty; the number, slot, time stamps and
// the first state record stay.
void ResetState(CDev& device) noexcept;

// The first subnet with that number in the list; null when none.
CPult* FindSubnetByNumber(int number, const std::vector<std::unique_ptr<CPult>>& subnets) noexcept;

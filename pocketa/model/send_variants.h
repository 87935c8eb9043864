#pragma once

// Pocketa's sends beside the model's own: the subscription pack (command 46), a pack to a
// slot itself, and the short pack builder both use.

#include "core/bus/device_tree.h"

#include <cstdint>
#include <span>

// Pack bytes 0-1 the source, 2-3 the destination as sextet pairs, 4 = 0, 5 the command,
// then the data. False (pack empty) when the data does not fit.
bool BuildShortData(CPack& pack, int dstNode, int dstSlot, int srcNode, int srcSlot, PackCommand command,
                    std::span<const std::uint8_t> data) noexcept;
// 0 for period 0 (ends the subscription), else the 20-second units rounded up, 4 bits. A
// period past 300 s is capped at 300 so it never reads as 0.
int SubscriptionPeriodByte(int periodSeconds) noexcept;
// The subscription's data: type, own address, period, groups, address and function, groups.
int BuildSubscriptionData(std::span<std::uint8_t> out, int type, int ownNode, int ownSlot, int periodSeconds,
                          int address, int function, std::span<const std::uint8_t> data) noexcept;
// The subscription pack from the subnet's own address to the slot, queued on its route.
bool SendPeriodic(CSlot& slot, int kind, int type, int periodSeconds, int address, int function,
                  std::span<const std::uint8_t> data = {});
bool SendPeriodic(CDev& device, int kind, int type, int periodSeconds, int function,
                  std::span<const std::uint8_t> data = {});
// A pack from the subnet's own address to the slot itself.
bool SendOwnCommand(CSlot& slot, int kind, PackCommand command, std::span<const std::uint8_t> data = {});

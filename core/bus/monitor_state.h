#pragma once

// Operations a lift monitor needs on packs and the tree: state subscriptions (command 46),
// tests on state packs, the reset of a device's identification and lookups by number.

#include "core/bus/device_tree.h"
#include "core/bus/pack.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

// The state sextets of a main-state report and their count (0, 4, 8, 12 or 20).
struct MainStateRecord {
    std::array<std::uint8_t, 20> bytes{};
    int count = 0;

    bool operator==(const MainStateRecord&) const = default;
};

// Main-state report layout: command 26, sub-command 10; its format by length.
inline constexpr int kMainStateSubCommand = 10;
inline constexpr int kMainStateFormat1Length = 22;
inline constexpr int kMainStateFormat2Length = 30;

// Format 0, 1 or 2 of a main-state report by its length (< 22, 22..29, 30 and more).
int MainStateFormat(const CPack& pack) noexcept;
// Priority of a lift unit's alarm flag (0 for flags that are no alarm): the higher one shows.
int StateBitPriority(int flag) noexcept;
// Bit (n mod 6) of byte 12 + (n div 6) of a command-26 sub-command-10 pack of at least 22
// bytes; false for any other pack and for a byte beyond the pack.
bool TestStateBit(const CPack& pack, int bit) noexcept;
// Command 28: 8 bytes; 26/10: 4, 12 or 20 bytes by length; else 0. Copied from byte 8.
MainStateRecord GetMainState(const CPack& pack) noexcept;
// Three octets from four sextets; true.
bool UnpackSextets(std::span<const std::uint8_t, 4> sextets, std::span<std::uint8_t, 3> octets) noexcept;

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

// False only for types 7..10 with subtype 0 (the station behind the unit is not yet known).
bool IsIdentified(const CDev& device) noexcept;
// Type, subtype and flags 0, the second state record empty, state format -1, identification
// pending; the number, slot, time stamps and the first state record stay.
void ResetState(CDev& device) noexcept;

// The first subnet with that number in the list; null when none.
CPult* FindSubnetByNumber(int number, const std::vector<std::unique_ptr<CPult>>& subnets) noexcept;

#pragma once

// Test-only: lift replies as the bus delivers them.

#include "core/bus/pack.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace bus::testing {

// A confirmed command-26 pack of `length` bytes from (5,3) address 1 with the sub-command, data
// bytes from 8.
inline CPack ReplyPack(int subCommand, int length, std::vector<std::uint8_t> data)
{
    std::vector<std::uint8_t> bytes{0x01, 0x13, 0x3F, 0x3F,
                                    0x00, 0x1A, 0x00, static_cast<std::uint8_t>(0x10 | subCommand)};
    bytes.resize(static_cast<std::size_t>(length), 0);
    for (std::size_t i = 0; i < data.size() && 8 + i < bytes.size(); ++i)
        bytes[8 + i] = data[i];
    CPack pack;
    EXPECT_TRUE(pack.Parse(bytes));
    return pack;
}

} // namespace bus::testing

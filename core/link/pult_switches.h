#pragma once

// What the switches tell the link about the one unit, without the link itself: the switch
// parser of every desktop program includes this and not the TCP client.

#include <string>

// Manager units travel as subnets 65536 + index; line channels are 65536 and below.
inline constexpr int kManagerChannelBase = 65536;

// The switch values that name the one unit: N subnet (line channel, or 65536 + R), U node
// module, S slot, A bus address, R manager index (> 0 selects the manager), C computer of the
// servers (empty: this computer), D direct channel (negative: none).
struct PultSwitches {
    int N = -1;
    int U = 0;
    int S = -1;
    int A = 0;
    int R = 0;
    std::string C;
    int D = -1;
};

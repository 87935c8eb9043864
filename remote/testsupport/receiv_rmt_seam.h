#pragma once

// The tests' way in to the receiver's batch pipeline, which no program calls: datagrams that
// waited together are handed in as one receive would take them.

#include "remote/receiv_rmt.h"

#include <cstdint>
#include <vector>

class CReceivRmtSeam {
public:
    static void HandleDatagrams(CReceivRmt& receiver, const std::vector<std::vector<std::uint8_t>>& datagrams,
                                std::uint32_t ip, int port)
    {
        receiver.HandleDatagrams(datagrams, ip, port);
    }
};

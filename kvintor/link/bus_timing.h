#pragma once

// Every time the bus driver, the link layer and the port search wait for, in one place so
// that tests can shorten them. The defaults are the equipment's.

#include <chrono>
#include <cstdint>

struct BusTiming {
    // Link layer: an unacknowledged transmission is repeated after this; the fifth is given
    // up one period later.
    std::chrono::milliseconds resend{2000};
    int transmissions = 5;

    // Arbitration: DTR cleared, wait `settle`, read DSR; when lost, DTR set and a wait drawn
    // from backoffMin..backoffMax; `claimTries` claims before the frame is given up.
    std::chrono::microseconds settle{50};
    std::chrono::milliseconds backoffMin{20};
    std::chrono::milliseconds backoffMax{60};
    int claimTries = 10;
    // After the computed hold the bus stays claimed until the port's output queue is empty,
    // then one byte time more, but never longer than this past the computed hold.
    std::chrono::milliseconds drainCeiling{100};

    // The input thread's wait per read; it also bounds how late a stop is seen.
    std::chrono::milliseconds readSlice{200};

    // A thread that does not end is reported this often while it is waited for.
    std::chrono::seconds joinReport{31};

    // Port search: one probe per tick.
    std::chrono::milliseconds searchTick{1000};

    // Per byte on the line, from the requested speed: 10,560,000 / baud microseconds
    // (1100 at 9600): ten bits plus a 5.6 % margin.
    static constexpr std::int64_t ByteMicros(int baud) { return baud > 0 ? 10560000 / baud : 0; }
};

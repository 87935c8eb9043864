#pragma once

// Seeded schedules for protocol tests: one random source per seed, a network of in-flight
// messages on the manual clock that drops, delays, duplicates and reorders them, and byte
// splitting for stream and frame transports. Everything a schedule does follows from its seed,
// so a failing run replays exactly (see schedule_seeds.h for the test runner).

#include "platform/clock.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace platform::testing {

class Schedule {
public:
    explicit Schedule(std::uint64_t seed) : m_Seed(seed), m_Rng(seed) { }

    std::uint64_t Seed() const { return m_Seed; }

    // True with probability p (p <= 0 never, p >= 1 always).
    bool Chance(double p)
    {
        if (p <= 0.0) {
            return false;
        }
        if (p >= 1.0) {
            return true;
        }
        return std::uniform_real_distribution<double>(0.0, 1.0)(m_Rng) < p;
    }

    // A whole number in [lo, hi] (lo when hi < lo).
    std::int64_t Between(std::int64_t lo, std::int64_t hi)
    {
        if (hi <= lo) {
            return lo;
        }
        return std::uniform_int_distribution<std::int64_t>(lo, hi)(m_Rng);
    }

    Duration DurationBetween(Duration lo, Duration hi) { return Duration(Between(lo.count(), hi.count())); }

    template <class T> const T& Pick(const std::vector<T>& items)
    {
        return items[static_cast<std::size_t>(Between(0, static_cast<std::int64_t>(items.size()) - 1))];
    }

    std::mt19937_64& Rng() { return m_Rng; }

    // The last events a test chose to record, printed with the seed when the run fails.
    void Note(std::string event)
    {
        ++m_Steps;
        m_Trail.push_back(std::to_string(m_Steps) + ": " + std::move(event));
        if (m_Trail.size() > kTrailLength) {
            m_Trail.pop_front();
        }
    }
    std::size_t Steps() const { return m_Steps; }
    std::string Trail() const
    {
        std::ostringstream out;
        for (const auto& line : m_Trail) {
            out << "  " << line << '\n';
        }
        return out.str();
    }

private:
    static constexpr std::size_t kTrailLength = 40;
    std::uint64_t m_Seed;
    std::mt19937_64 m_Rng;
    std::size_t m_Steps = 0;
    std::deque<std::string> m_Trail;
};

// What a network does to each message sent through it. Delays are drawn per copy, so two
// messages sent in order arrive out of order whenever their delays cross.
struct NetworkFaults {
    double drop = 0.0;
    double duplicate = 0.0;
    Duration min_delay{0};
    Duration max_delay{0};
    // A few messages are held far longer than the rest (a late datagram).
    double hold = 0.0;
    Duration hold_delay{0};
};

// Messages in flight on the manual clock. Send() applies the faults; the test advances the
// clock to NextDue() and takes what is due, in due order (ties in sending order).
template <class Message> class ScheduledNetwork {
public:
    ScheduledNetwork(Schedule& schedule, ManualClock& clock, NetworkFaults faults)
        : m_Schedule(schedule), m_Clock(clock), m_Faults(faults)
    {
    }

    void SetFaults(NetworkFaults faults) { m_Faults = faults; }

    // Returns the number of copies put in flight (0 when dropped).
    int Send(const Message& message)
    {
        if (m_Schedule.Chance(m_Faults.drop)) {
            ++m_Dropped;
            return 0;
        }
        int copies = 1;
        while (copies < 4 && m_Schedule.Chance(m_Faults.duplicate)) {
            ++copies;
        }
        for (int i = 0; i < copies; ++i) {
            Duration delay = m_Schedule.DurationBetween(m_Faults.min_delay, m_Faults.max_delay);
            if (m_Schedule.Chance(m_Faults.hold)) {
                delay += m_Faults.hold_delay;
            }
            Put(message, delay);
        }
        return copies;
    }

    // Puts one copy in flight after `delay`, with no faults (an adversary's injection).
    void Put(const Message& message, Duration delay)
    {
        Entry entry{m_Clock.SteadyNow() + std::max(delay, Duration{0}), m_NextOrder++, message};
        auto at = std::upper_bound(m_InFlight.begin(), m_InFlight.end(), entry, [](const Entry& a, const Entry& b) {
            return a.due != b.due ? a.due < b.due : a.order < b.order;
        });
        m_InFlight.insert(at, std::move(entry));
    }

    bool Empty() const { return m_InFlight.empty(); }
    std::size_t InFlight() const { return m_InFlight.size(); }
    std::size_t Dropped() const { return m_Dropped; }
    std::optional<SteadyTime> NextDue() const
    {
        if (m_InFlight.empty()) {
            return std::nullopt;
        }
        return m_InFlight.front().due;
    }

    // The first message due by now, if any.
    std::optional<Message> TakeDue()
    {
        if (m_InFlight.empty() || m_InFlight.front().due > m_Clock.SteadyNow()) {
            return std::nullopt;
        }
        Message message = std::move(m_InFlight.front().message);
        m_InFlight.pop_front();
        return message;
    }

    // Advances the clock to the next due message (not past `limit`) and takes it.
    std::optional<Message> AdvanceAndTake(SteadyTime limit = SteadyTime::max())
    {
        auto due = NextDue();
        if (!due || *due > limit) {
            return std::nullopt;
        }
        if (*due > m_Clock.SteadyNow()) {
            m_Clock.Advance(*due - m_Clock.SteadyNow());
        }
        return TakeDue();
    }

    // Every message still in flight, in due order (for an adversary that records the line).
    std::vector<Message> Snapshot() const
    {
        std::vector<Message> out;
        out.reserve(m_InFlight.size());
        for (const auto& entry : m_InFlight) {
            out.push_back(entry.message);
        }
        return out;
    }

private:
    struct Entry {
        SteadyTime due;
        std::uint64_t order;
        Message message;
    };
    Schedule& m_Schedule;
    ManualClock& m_Clock;
    NetworkFaults m_Faults;
    std::deque<Entry> m_InFlight;
    std::uint64_t m_NextOrder = 0;
    std::size_t m_Dropped = 0;
};

// Cuts `bytes` into 1..max_pieces consecutive non-empty pieces at random points (a stream or a
// serial line delivering a frame in several reads). Empty input gives no pieces.
inline std::vector<std::vector<std::uint8_t>> SplitBytes(Schedule& schedule, const std::vector<std::uint8_t>& bytes,
                                                         std::size_t max_pieces)
{
    std::vector<std::vector<std::uint8_t>> pieces;
    if (bytes.empty()) {
        return pieces;
    }
    const auto most = static_cast<std::int64_t>(std::min(std::max<std::size_t>(max_pieces, 1), bytes.size()));
    const auto count = static_cast<std::size_t>(schedule.Between(1, most));
    std::vector<std::size_t> cuts;
    while (cuts.size() + 1 < count) {
        auto cut = static_cast<std::size_t>(schedule.Between(1, static_cast<std::int64_t>(bytes.size()) - 1));
        if (std::find(cuts.begin(), cuts.end(), cut) == cuts.end()) {
            cuts.push_back(cut);
        }
    }
    std::sort(cuts.begin(), cuts.end());
    std::size_t from = 0;
    for (std::size_t cut : cuts) {
        pieces.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                            bytes.begin() + static_cast<std::ptrdiff_t>(cut));
        from = cut;
    }
    pieces.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.end());
    return pieces;
}

} // namespace platform::testing

#pragma once

// The duplicate filter's table, run against either end of a link: the peer's side of a
// session numbers and encodes every packet with the codec and keeps the datagram, so that a
// row can send one again byte for byte (a copy), encode one again with fresh padding (a
// genuine resend), lose one, or start its numbering anew. Each step says what the end under
// test delivers to its program, whether it acknowledges the ident, and what it counts.

#include "remote/pack_rmt.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace rmt_test {

class RandomPadding final : public RmtRandom {
public:
    explicit RandomPadding(std::uint32_t seed) : m_Random(seed) { }
    std::uint32_t Next() override { return static_cast<std::uint32_t>(m_Random()); }

private:
    std::minstd_rand m_Random;
};

class ReplayPeer {
public:
    explicit ReplayPeer(const CIdeaKey& key) : m_Key(key) { }

    struct Sent {
        int ident;
        CPackRmt packet;
        std::vector<std::uint8_t> datagram;
    };
    // The next packet of the peer's numbering, with content no earlier packet had: command 3
    // (which no end answers) with the packet's place in the whole session and the numbering's
    // generation as data.
    const Sent& Next()
    {
        m_Ident = m_Ident % 255 + 1;
        const std::size_t n = m_Sent.size();
        const std::uint8_t data[3] = {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8),
                                      static_cast<std::uint8_t>(m_Generation)};
        CPackRmt p;
        p.InitCommand(3);
        p.SetData(data, 3);
        p.SetIdent(m_Ident);
        m_Sent.push_back({m_Ident, p, Encode(p)});
        return m_Sent.back();
    }
    // What was sent `back` packets before the last one.
    const Sent& Earlier(int back) const { return m_Sent[m_Sent.size() - 1 - static_cast<std::size_t>(back)]; }
    // That packet enciphered again, as the peer's window resends it: other padding.
    std::vector<std::uint8_t> Resend(int back) { return Encode(Earlier(back).packet); }
    // The peer starts again: its next ident is 1.
    void NumberAnew()
    {
        m_Ident = 0;
        ++m_Generation;
    }

private:
    std::vector<std::uint8_t> Encode(CPackRmt p)
    {
        std::vector<std::uint8_t> out(CPackRmt::kBufferSize);
        out.resize(static_cast<std::size_t>(p.Encode(out.data(), static_cast<int>(out.size()), m_Key, m_Random)));
        return out;
    }

    CIdeaKey m_Key;
    RandomPadding m_Random{7};
    int m_Ident = 0;
    int m_Generation = 0;
    std::vector<Sent> m_Sent;
};

// What the end under test did with one datagram.
struct ReplayOutcome {
    int delivered = 0; // packets handed to the program
    bool acked = false;
    unsigned refused = 0;
    unsigned duplicate = 0;
    bool operator==(const ReplayOutcome&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const ReplayOutcome& o)
{
    return out << "{delivered " << o.delivered << ", acked " << o.acked << ", refused " << o.refused << ", duplicate "
               << o.duplicate << "}";
}

// The end under test: takes one datagram from the peer and says what became of it.
class ReplayEnd {
public:
    virtual ~ReplayEnd() = default;
    virtual const CIdeaKey& Key() const = 0;
    virtual ReplayOutcome Take(const std::vector<std::uint8_t>& datagram, int ident) = 0;
};

enum class ReplayAct {
    Next,   // the genuine next packet
    Lose,   // the genuine next packet, lost on the way
    Copy,   // the datagram sent `back` packets before the last, byte for byte
    Resend, // that packet enciphered again by the peer
    Anew,   // the peer numbers anew from 1 (sends nothing)
};

struct ReplayStep {
    ReplayAct act;
    int back = 0;
    ReplayOutcome expected{};
};

struct ReplayRow {
    const char* name;
    int session; // genuine packets taken first
    std::vector<ReplayStep> steps;
};

inline constexpr ReplayOutcome kTaken{1, true, 0, 0};
inline constexpr ReplayOutcome kDuplicate{0, true, 0, 1}; // acked again, not delivered
inline constexpr ReplayOutcome kRefused{0, false, 1, 0};

inline ReplayStep CopyOf(int back, ReplayOutcome expected) { return {ReplayAct::Copy, back, expected}; }

inline std::vector<ReplayStep> CopiesInARow(int first, int count)
{
    std::vector<ReplayStep> steps;
    // Each copy is one further back than the one before; counted from the last genuine one.
    for (int i = 0; i < count; ++i)
        steps.push_back(CopyOf(first + i, kRefused));
    return steps;
}

inline std::vector<ReplayStep> AnewThenFive(std::vector<ReplayStep> after)
{
    std::vector<ReplayStep> steps{{ReplayAct::Anew}};
    for (int i = 0; i < 5; ++i)
        steps.push_back({ReplayAct::Next, 0, kTaken});
    steps.insert(steps.end(), after.begin(), after.end());
    return steps;
}

inline std::vector<ReplayRow> ReplayRows()
{
    return {
        {"a copy of the newest", 140, {CopyOf(0, kDuplicate)}},
        {"a copy 6 back", 140, {CopyOf(6, kDuplicate)}},
        {"a copy 7 back", 140, {CopyOf(7, kRefused)}},
        {"a copy 8 back", 140, {CopyOf(8, kRefused)}},
        {"a copy 127 back", 140, {CopyOf(127, kRefused)}},
        {"a copy 128 back", 140, {CopyOf(128, kDuplicate)}},
        {"a copy 129 back", 140, {CopyOf(129, kDuplicate)}},
        {"a copy 200 back", 300, {CopyOf(200, kDuplicate)}},
        {"a copy 254 back", 300, {CopyOf(254, kDuplicate)}},
        {"10 copies in a row", 100, CopiesInARow(50, 10)},
        {"11 copies in a row", 100, CopiesInARow(50, 11)},
        {"50 copies in a row", 100, CopiesInARow(50, 50)},
        {"a numbering anew after 3", 3, AnewThenFive({CopyOf(5, kRefused), CopyOf(7, kRefused)})},
        {"a numbering anew after 50", 50, AnewThenFive({CopyOf(5, kDuplicate), CopyOf(54, kRefused)})},
        {"a numbering anew after 140", 140, AnewThenFive({CopyOf(5, kRefused)})},
        {"a resend of a taken packet", 20, {{ReplayAct::Resend, 0, kDuplicate}, {ReplayAct::Resend, 3, kDuplicate}}},
        {"a resend of a lost packet",
         20,
         {{ReplayAct::Lose}, {ReplayAct::Next, 0, kTaken}, {ReplayAct::Resend, 1, kTaken}}},
    };
}

// The row's session, its steps, then the genuine next three: each taken at its first send.
inline void RunReplayRow(const ReplayRow& row, ReplayEnd& end)
{
    SCOPED_TRACE(row.name);
    ReplayPeer peer(end.Key());
    int sessionFaults = 0;
    for (int i = 0; i < row.session; ++i) {
        const auto& sent = peer.Next();
        if (!(end.Take(sent.datagram, sent.ident) == kTaken))
            ++sessionFaults;
    }
    ASSERT_EQ(sessionFaults, 0) << "packets of the session not taken once";
    std::vector<ReplayStep> steps = row.steps;
    for (int i = 0; i < 3; ++i)
        steps.push_back({ReplayAct::Next, 0, kTaken});
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const ReplayStep& step = steps[i];
        ReplayOutcome got;
        switch (step.act) {
        case ReplayAct::Anew:
            peer.NumberAnew();
            continue;
        case ReplayAct::Lose:
            peer.Next();
            continue;
        case ReplayAct::Next: {
            const auto& sent = peer.Next();
            got = end.Take(sent.datagram, sent.ident);
            break;
        }
        case ReplayAct::Copy:
            got = end.Take(peer.Earlier(step.back).datagram, peer.Earlier(step.back).ident);
            break;
        case ReplayAct::Resend:
            got = end.Take(peer.Resend(step.back), peer.Earlier(step.back).ident);
            break;
        }
        EXPECT_EQ(got, step.expected) << "step " << i;
    }
}

} // namespace rmt_test

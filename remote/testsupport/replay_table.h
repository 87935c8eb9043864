#pragma once

// The duplicate filter's table, run against either end of a link: the peer's side of a
// session numbers and encodes every packet with the codec and keeps the datagram, so that a
// row can send one again byte for byte (a copy), encode one again with fresh padding (a
// genuine resend), change the last block of one until its CRC passes, lose one and send it
// late, send a datagram of an earlier session of the account, or start its numbering anew.
// Each step says what the end under test delivers to its program, whether it acknowledges the
// ident, and what it counts.

#include "remote/pack_rmt.h"

#include <gtest/gtest.h>

#include <array>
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
    // That datagram with its last block changed until the CRC passes (the block holds only
    // CRC bytes and padding, so the content stays): what a copier gets by trying.
    std::vector<std::uint8_t> Altered(int back)
    {
        const Sent& sent = Earlier(back);
        const int blocks = (sent.packet.Length() + 2 + 7) / 8;
        const int crcInLast = (sent.packet.Length() + 2) - (blocks - 1) * 8;
        std::vector<std::uint8_t> bytes(sent.datagram.begin(), sent.datagram.begin() + blocks * 8);
        std::uint8_t clear[8];
        m_Key.Decrypt(bytes.data() + (blocks - 1) * 8, clear, 1);
        const std::array<std::uint8_t, 2> crc{clear[0], clear[1]};
        std::minstd_rand random(static_cast<std::uint32_t>(sent.ident));
        for (;;) {
            for (int i = (blocks - 1) * 8; i < blocks * 8; ++i)
                bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(random());
            // Only the changed block deciphered for each try; the whole datagram checked at the end.
            m_Key.Decrypt(bytes.data() + (blocks - 1) * 8, clear, 1);
            if (clear[0] != crc[0] || (crcInLast == 2 && clear[1] != crc[1]))
                continue;
            CPackRmt p;
            if (bytes != sent.datagram && p.Decode(bytes.data(), static_cast<int>(bytes.size()), m_Key))
                return bytes;
        }
    }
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
    Next,    // the genuine next packet
    Lose,    // the genuine next packet, lost on the way
    Copy,    // the datagram sent `back` packets before the last, byte for byte
    Resend,  // that packet enciphered again by the peer
    Anew,    // the peer numbers anew from 1 (sends nothing)
    Alter,   // that datagram with its last block changed until the CRC passes
    Earlier, // the datagram with ident `back` of an earlier session of the account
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
// Not delivered and not acknowledged: the peer may have a packet of its own with that ident in
// flight.
inline constexpr ReplayOutcome kSeenUnacked{0, false, 0, 1};

inline ReplayStep CopyOf(int back, ReplayOutcome expected) { return {ReplayAct::Copy, back, expected}; }

inline std::vector<ReplayStep> CopiesInARow(int first, int count)
{
    std::vector<ReplayStep> steps;
    // Each copy is one further back than the one before; counted from the last genuine one.
    for (int i = 0; i < count; ++i)
        steps.push_back(CopyOf(first + i, kDuplicate));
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

inline std::vector<ReplayStep> Genuine(int count)
{
    return std::vector<ReplayStep>(static_cast<std::size_t>(count), ReplayStep{ReplayAct::Next, 0, kTaken});
}

inline std::vector<ReplayStep> Then(std::vector<ReplayStep> first, const std::vector<ReplayStep>& after)
{
    first.insert(first.end(), after.begin(), after.end());
    return first;
}

inline std::vector<ReplayRow> ReplayRows()
{
    return {
        {"a copy of the newest", 140, {CopyOf(0, kDuplicate)}},
        {"a copy 6 back", 140, {CopyOf(6, kDuplicate)}},
        {"a copy 7 back", 140, {CopyOf(7, kDuplicate)}},
        {"a copy 8 back", 140, {CopyOf(8, kDuplicate)}},
        {"a copy 127 back", 140, {CopyOf(127, kDuplicate)}},
        {"a copy 128 back", 140, {CopyOf(128, kDuplicate)}},
        {"a copy 129 back", 140, {CopyOf(129, kDuplicate)}},
        {"a copy 200 back", 300, {CopyOf(200, kDuplicate)}},
        {"a copy 254 back", 300, {CopyOf(254, kSeenUnacked)}},
        {"10 copies in a row", 100, CopiesInARow(50, 10)},
        {"11 copies in a row", 100, CopiesInARow(50, 11)},
        {"50 copies in a row", 100, CopiesInARow(50, 50)},
        {"another encoding 128 back", 140, {{ReplayAct::Resend, 128, kDuplicate}}},
        {"another encoding of ident 1 at newest 140", 140, {{ReplayAct::Resend, 139, kDuplicate}}},
        {"another encoding 200 back", 300, {{ReplayAct::Resend, 200, kDuplicate}}},
        {"another encoding 254 back", 300, {{ReplayAct::Resend, 254, kSeenUnacked}}},
        {"a changed last block 128 back", 140, {{ReplayAct::Alter, 128, kDuplicate}}},
        {"a changed last block 254 back", 300, {{ReplayAct::Alter, 254, kSeenUnacked}}},
        {"a changed last block of the newest", 140, {{ReplayAct::Alter, 0, kDuplicate}}},
        {"an earlier session's ident 1, twice",
         140,
         {{ReplayAct::Earlier, 1, kTaken}, {ReplayAct::Next, 0, kTaken}, {ReplayAct::Earlier, 1, kDuplicate}}},
        {"an earlier session's ident 128 back", 140, {{ReplayAct::Earlier, 12, kRefused}}},
        {"an earlier session's ident 8 back", 140, {{ReplayAct::Earlier, 132, kRefused}}},
        {"an earlier session's ident just ahead", 140, {{ReplayAct::Earlier, 145, kTaken}}},
        {"a late genuine datagram 128 back", 20,
         Then({{ReplayAct::Lose}}, Then(Genuine(128), {CopyOf(128, kRefused)}))},
        {"a late genuine datagram, taken before, 128 back", 20, Then(Genuine(128), {CopyOf(128, kDuplicate)})},
        {"a numbering anew after 3", 3, AnewThenFive({CopyOf(5, kDuplicate), CopyOf(7, kDuplicate)})},
        {"a numbering anew after 50", 50, AnewThenFive({CopyOf(5, kDuplicate), CopyOf(54, kDuplicate)})},
        {"a numbering anew after 140", 140, AnewThenFive({CopyOf(5, kDuplicate)})},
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
    // An earlier session of the account: one turn of the idents, content of its own.
    ReplayPeer earlier(end.Key());
    earlier.NumberAnew();
    earlier.NumberAnew();
    for (int i = 0; i < 255; ++i)
        earlier.Next();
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
        case ReplayAct::Alter:
            got = end.Take(peer.Altered(step.back), peer.Earlier(step.back).ident);
            break;
        case ReplayAct::Earlier:
            got = end.Take(earlier.Earlier(255 - step.back).datagram, step.back);
            break;
        }
        EXPECT_EQ(got, step.expected) << "step " << i;
    }
}

} // namespace rmt_test

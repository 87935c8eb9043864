#pragma once

// One seeded schedule of a link toward either end of the remote driver. A genuine peer (the
// driver's own sender and window on the manual clock, account "user"/"pass") sends packets of
// distinct content through a network that drops, duplicates, reorders and holds datagrams
// back; the end's acks come back through a network of their own. An adversary on the line
// records every datagram the peer sends and injects byte copies, other encodings of taken
// packets (a resend lost on its way), copies whose last block was changed until the CRC
// passes, and datagrams of an earlier session of the account.
//
// After every event: no content is delivered twice, no genuine packet the peer still holds is
// refused, and no ack names a packet the peer holds that was never delivered. Run once without
// and once with the adversary, the same seed delivers the same genuine packets at the same
// sends (the adversary's acks are checked, not passed on, so that the genuine flow is the
// same).

#include "platform/testsupport/schedule.h"
#include "platform/testsupport/schedule_seeds.h"
#include "remote/receiv_rmt.h"
#include "remote/send_rmt.h"
#include "remote/testsupport/replay_table.h"
#include "remote/testsupport/rmt_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace rmt_test {

// What the end under test did with one datagram.
struct LinkTake {
    std::vector<std::vector<std::uint8_t>> delivered; // the data of each packet handed to its program
    std::vector<int> acks;                            // the idents it acknowledged
};

class LinkEnd {
public:
    virtual ~LinkEnd() = default;
    virtual LinkTake Take(const std::vector<std::uint8_t>& datagram) = 0;
};
using LinkEndMaker = std::function<std::unique_ptr<LinkEnd>(platform::ManualClock&)>;

struct LinkScheduleOptions {
    int packets = 320; // genuine packets put by the peer's program (past one turn of the idents)
    platform::testing::NetworkFaults toEnd{
        0.12, 0.05, std::chrono::milliseconds(2), std::chrono::milliseconds(60), 0.01, std::chrono::seconds(12)};
    platform::testing::NetworkFaults toPeer{0.08, 0.03, std::chrono::milliseconds(2), std::chrono::milliseconds(60)};
};

// A genuine delivery: the packet's place in the peer's stream and which of its sends it was.
struct LinkDelivery {
    int seq;
    int send;
    bool operator==(const LinkDelivery&) const = default;
};

namespace link_schedule_detail {

inline std::vector<std::uint8_t> ContentOf(int seq, int generation)
{
    // 10 data bytes: L = 15, so that the last block holds one CRC byte and padding.
    std::vector<std::uint8_t> d(10, 0x5A);
    d[0] = static_cast<std::uint8_t>(seq);
    d[1] = static_cast<std::uint8_t>(seq >> 8);
    d[2] = static_cast<std::uint8_t>(generation);
    return d;
}

inline CPackRmt PacketOf(int seq, int generation)
{
    CPackRmt p;
    p.InitCommand(3); // which no end answers
    const auto d = ContentOf(seq, generation);
    p.SetData(d.data(), static_cast<int>(d.size()));
    return p;
}

class Peer final : public CSendRmt {
public:
    Peer(platform::ManualClock& clock, std::uint64_t seed, std::function<void(std::vector<std::uint8_t>)> out)
        : CSendRmt(0x7F000001, 5000, clock), m_Out(std::move(out))
    {
        SetKey("user", "pass", kTestBase);
        SetRandom(std::make_unique<RandomPadding>(static_cast<std::uint32_t>(seed * 2654435761u + 1)));
    }
    ~Peer() override { Halt(); }
    void LogText(const std::string&, int) override { }
    void LogError(const std::string&, int) override { }
    void LogBytes(const std::string&, const std::uint8_t*, int) override { }
    int Send(const std::uint8_t* bytes, int length, std::uint32_t, int) override
    {
        m_Out(std::vector<std::uint8_t>(bytes, bytes + length));
        return length;
    }
    void RemoteLost(std::uint32_t, int) override { }
    // Whatever the window has room for, from the queue.
    void Fill()
    {
        while (Window().Size() < CRemoteWind::kSize && QueueSize() > 0)
            PutNext(0);
    }

private:
    std::function<void(std::vector<std::uint8_t>)> m_Out;
};

struct Datagram {
    std::vector<std::uint8_t> bytes;
    int seq = -1; // genuine: the packet's place in the stream
    int send = 0; // genuine: which send of it
    bool copy = false;
    std::string kind; // what the adversary made of it
};

} // namespace link_schedule_detail

// One run of the schedule; the genuine deliveries in order. Failures are gtest failures.
inline std::vector<LinkDelivery> RunLinkSchedule(platform::testing::Schedule& schedule, const LinkEndMaker& make,
                                                 bool adversary, const LinkScheduleOptions& options = {})
{
    using namespace link_schedule_detail;
    using platform::testing::Schedule;
    using platform::testing::ScheduledNetwork;
    using std::chrono::milliseconds;
    const std::uint64_t seed = schedule.Seed();
    platform::ManualClock clock;
    auto end = make(clock);
    const CIdeaKey key = KeyOf("user", "pass");
    Schedule back(seed ^ 0x5DEECE66DULL);
    Schedule attack(seed ^ 0xA5A5A5A5A5A5ULL);
    ScheduledNetwork<Datagram> toEnd(schedule, clock, options.toEnd);
    ScheduledNetwork<std::vector<int>> toPeer(back, clock, options.toPeer);

    std::vector<Datagram> recorded; // every datagram the peer sent
    std::map<int, int> sends;       // seq -> sends so far
    std::array<int, 256> heldSeq{}; // ident -> the seq last sent with it
    std::set<std::vector<std::uint8_t>> delivered;
    std::set<int> genuineDelivered;
    std::vector<LinkDelivery> trail;
    int newestIdent = 0; // of the peer's latest first send
    Peer peer(clock, seed, [&](std::vector<std::uint8_t> bytes) {
        CPackRmt p;
        if (!p.Decode(bytes.data(), static_cast<int>(bytes.size()), key) || p.Data().size() < 3)
            return;
        const int seq = p.Data()[0] | (p.Data()[1] << 8);
        Datagram d{std::move(bytes), seq, ++sends[seq]};
        heldSeq[static_cast<std::size_t>(p.Ident())] = seq;
        if (d.send == 1)
            newestIdent = p.Ident();
        recorded.push_back(d);
        toEnd.Send(d);
    });
    RandomPadding attackPadding(static_cast<std::uint32_t>(seed));
    // A recorded earlier session of the account: 300 packets of another generation.
    struct Earlier {
        int ident;
        std::vector<std::uint8_t> datagram;
    };
    std::vector<Earlier> earlierSession;
    for (int i = 0; adversary && i < 300; ++i) {
        CPackRmt p = PacketOf(i, 1);
        p.SetIdent(i % 255 + 1);
        std::vector<std::uint8_t> out(CPackRmt::kBufferSize);
        out.resize(static_cast<std::size_t>(p.Encode(out.data(), static_cast<int>(out.size()), key, attackPadding)));
        earlierSession.push_back({p.Ident(), out});
    }
    const auto holds = [&](int ident) {
        const auto idents = peer.Window().Idents();
        return std::find(idents.begin(), idents.end(), ident) != idents.end();
    };

    // The adversary's next datagram, or none.
    const auto forge = [&]() -> std::optional<Datagram> {
        const int kind = static_cast<int>(attack.Between(0, 3));
        if (kind == 3) {
            const auto& e = attack.Pick(earlierSession);
            // Only where the wire tells it from the peer's own numbering: well behind it (the
            // end's numbering lies between the oldest packet the peer holds and its newest).
            const auto idents = peer.Window().Idents();
            const int oldest = idents.empty() ? newestIdent : idents.front();
            const auto far = [&](int from) {
                const int behind = (from - e.ident + 255) % 255;
                return behind >= 60 && behind <= 150;
            };
            if (!recorded.empty() && !(far(newestIdent) && far(oldest)))
                return std::nullopt;
            return Datagram{e.datagram, -1, 0, true, "earlier session ident " + std::to_string(e.ident)};
        }
        if (recorded.empty())
            return std::nullopt;
        const auto age = static_cast<std::size_t>(
            attack.Between(0, std::min<std::int64_t>(static_cast<std::int64_t>(recorded.size()) - 1, 700)));
        const Datagram& r = recorded[recorded.size() - 1 - age];
        // A copy is of something taken.
        if (!genuineDelivered.contains(r.seq))
            return std::nullopt;
        CPackRmt p;
        if (!p.Decode(r.bytes.data(), static_cast<int>(r.bytes.size()), key))
            return std::nullopt;
        const std::string what = " of seq " + std::to_string(r.seq) + " ident " + std::to_string(p.Ident());
        if (kind == 0)
            return Datagram{r.bytes, r.seq, 0, true, "byte copy" + what};
        if (kind == 1) {
            std::vector<std::uint8_t> out(CPackRmt::kBufferSize);
            out.resize(
                static_cast<std::size_t>(p.Encode(out.data(), static_cast<int>(out.size()), key, attackPadding)));
            return Datagram{out, r.seq, 0, true, "other encoding" + what};
        }
        // The last block holds one CRC byte and padding: changed until the CRC passes.
        const int blocks = (p.Length() + 2 + 7) / 8;
        if ((p.Length() + 2) % 8 != 1)
            return std::nullopt;
        std::vector<std::uint8_t> bytes(r.bytes.begin(), r.bytes.begin() + blocks * 8);
        std::uint8_t clear[8];
        key.Decrypt(bytes.data() + (blocks - 1) * 8, clear, 1);
        const std::uint8_t crcByte = clear[0];
        for (int tries = 0; tries < 8192; ++tries) {
            // The tries a copier makes, but only the changed block deciphered each time.
            for (int i = (blocks - 1) * 8; i < blocks * 8; ++i)
                bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(attack.Rng()());
            key.Decrypt(bytes.data() + (blocks - 1) * 8, clear, 1);
            CPackRmt q;
            if (clear[0] == crcByte && bytes != r.bytes && q.Decode(bytes.data(), static_cast<int>(bytes.size()), key))
                return Datagram{bytes, r.seq, 0, true, "changed last block" + what};
        }
        return std::nullopt;
    };

    const auto start = clock.SteadyNow();
    auto nextPut = start;
    auto nextTick = start + milliseconds(CRemoteWind::kTickMs);
    auto nextAttack = start + milliseconds(attack.Between(50, 300));
    int put = 0;
    platform::SteadyTime drained{};
    // ZORV_SCHEDULE_TRACE=1 prints every event of both runs (B without, A with the adversary).
    const bool trace = std::getenv("ZORV_SCHEDULE_TRACE") != nullptr;
    const auto note = [&](const std::string& text) {
        if (trace)
            std::fprintf(stderr, "%c %lld ms %s\n", adversary ? 'A' : 'B',
                         static_cast<long long>((clock.SteadyNow() - start) / milliseconds(1)), text.c_str());
        if (adversary)
            schedule.Note(std::to_string((clock.SteadyNow() - start) / milliseconds(1)) + " ms " + text);
    };
    for (;;) {
        if (::testing::Test::HasFailure())
            break;
        auto due = std::min(nextTick, put < options.packets ? nextPut : platform::SteadyTime::max());
        if (auto d = toEnd.NextDue())
            due = std::min(due, *d);
        if (auto d = toPeer.NextDue())
            due = std::min(due, *d);
        if (adversary)
            due = std::min(due, nextAttack);
        // Done a while after every packet was finished or given up, the held ones in.
        if (put >= options.packets && peer.QueueSize() == 0 && peer.Window().Size() == 0) {
            if (drained == platform::SteadyTime{})
                drained = clock.SteadyNow();
            if (clock.SteadyNow() >= drained + options.toEnd.hold_delay + options.toEnd.max_delay)
                break;
        }
        if (due > clock.SteadyNow())
            clock.Advance(due - clock.SteadyNow());
        if (auto d = toEnd.TakeDue()) {
            // The genuine stream is what the peer still holds; a late datagram of a packet it
            // has given up may be taken or not, as the numberings about it let it.
            int identOf = 0;
            if (!d->copy) {
                CPackRmt p;
                p.Decode(d->bytes.data(), static_cast<int>(d->bytes.size()), key);
                identOf = p.Ident();
            }
            const bool held = !d->copy && holds(identOf) && heldSeq[static_cast<std::size_t>(identOf)] == d->seq;
            LinkTake take = end->Take(d->bytes);
            note((d->copy ? d->kind : "seq " + std::to_string(d->seq) + " send " + std::to_string(d->send)) +
                 ": delivered " + std::to_string(take.delivered.size()) + ", acks " + std::to_string(take.acks.size()));
            bool taken = false;
            for (const auto& data : take.delivered) {
                EXPECT_TRUE(delivered.insert(data).second)
                    << "content delivered twice: generation " << int{data.size() > 2 ? data[2] : -1} << " seq "
                    << (data.size() > 1 ? data[0] | (data[1] << 8) : -1) << (d->copy ? " by " + d->kind : "");
                if (data.size() > 2 && data[2] == 0 && !d->copy && (data[0] | (data[1] << 8)) == d->seq) {
                    taken = true;
                    genuineDelivered.insert(d->seq);
                    if (held)
                        trail.push_back({d->seq, d->send});
                }
            }
            for (int ident : take.acks) {
                const int seq = heldSeq[static_cast<std::size_t>(ident & 0xFF)];
                EXPECT_FALSE(holds(ident) && !genuineDelivered.contains(seq))
                    << "ident " << ident << " acknowledged while the peer holds seq " << seq << ", never delivered"
                    << (d->copy ? " (after " + d->kind + ")" : "");
            }
            if (!d->copy) {
                EXPECT_FALSE(!taken && !genuineDelivered.contains(d->seq) && held)
                    << "genuine seq " << d->seq << " (ident " << identOf << ", send " << d->send
                    << ") refused while the peer holds it";
                // Sent even when empty: the network's draws follow the genuine datagrams, not
                // the acks a copy's earlier arrival may have changed.
                toPeer.Send(take.acks);
            }
            continue;
        }
        if (auto acks = toPeer.TakeDue()) {
            std::vector<std::uint8_t> idents(acks->begin(), acks->end());
            peer.Window().Acknowledge(idents.data(), static_cast<int>(idents.size()));
            peer.Fill();
            continue;
        }
        if (clock.SteadyNow() >= nextTick) {
            peer.Window().Tick();
            peer.Fill();
            nextTick += milliseconds(CRemoteWind::kTickMs);
            continue;
        }
        if (put < options.packets && clock.SteadyNow() >= nextPut) {
            peer.Put(PacketOf(put++, 0));
            peer.Fill();
            nextPut += milliseconds(schedule.Between(10, 90));
            continue;
        }
        if (adversary && clock.SteadyNow() >= nextAttack) {
            if (auto d = forge()) {
                note("inject " + d->kind);
                toEnd.Put(*d, milliseconds(attack.Between(0, 300)));
            }
            nextAttack += milliseconds(attack.Between(5, 120));
        }
    }
    return trail;
}

// The schedule over `seeds` seeds from `first` (or ZORV_SCHEDULE_SEED / ZORV_SCHEDULE_SEEDS), each
// run without and with the adversary; the failing seed, if any.
inline std::optional<std::uint64_t> RunLinkSchedules(std::uint64_t seeds, const LinkEndMaker& make,
                                                     const LinkScheduleOptions& options = {}, std::uint64_t first = 1)
{
    return platform::testing::ForEachSeed(
        seeds,
        [&](platform::testing::Schedule& schedule) {
            platform::testing::Schedule plain(schedule.Seed());
            const auto expected = RunLinkSchedule(plain, make, false, options);
            if (::testing::Test::HasFailure())
                return;
            const auto all = RunLinkSchedule(schedule, make, true, options);
            if (::testing::Test::HasFailure())
                return;
            const auto& got = all;
            const auto mismatch = std::mismatch(expected.begin(), expected.end(), got.begin(), got.end());
            if (mismatch.first != expected.end() || mismatch.second != got.end()) {
                const auto at = static_cast<std::size_t>(mismatch.first - expected.begin());
                ADD_FAILURE() << "the adversary changed the genuine deliveries at the " << at << "th: without it seq "
                              << (mismatch.first != expected.end() ? mismatch.first->seq : -1) << " send "
                              << (mismatch.first != expected.end() ? mismatch.first->send : -1) << ", with it seq "
                              << (mismatch.second != got.end() ? mismatch.second->seq : -1) << " send "
                              << (mismatch.second != got.end() ? mismatch.second->send : -1) << " (" << expected.size()
                              << " against " << got.size() << ")";
            }
        },
        first);
}

// The handheld's end: the receiver and its sender toward the server on the schedule's clock;
// what the receiver hands on is kept apart per datagram, and the sender's ack carriers are its
// output.
class HandheldLinkEnd : public LinkEnd {
public:
    explicit HandheldLinkEnd(platform::ManualClock& clock) : m_Sender(clock), m_Receiver(clock)
    {
        m_Receiver.m_Sender = &m_Sender;
    }
    LinkTake Take(const std::vector<std::uint8_t>& datagram) override
    {
        LinkTake take;
        m_Sender.ClearSent();
        m_Receiver.Feed(datagram);
        while (m_Sender.PutNext(0)) { }
        for (const auto& sent : m_Sender.Sent())
            for (const auto ack : sent.Acks())
                take.acks.push_back(ack);
        take.delivered.swap(m_Receiver.m_Delivered);
        return take;
    }

private:
    class Receiver final : public CReceivRmt {
    public:
        explicit Receiver(platform::Clock& clock) : CReceivRmt(clock) { }
        void LogText(const std::string&, int) override { }
        void LogError(const std::string&, int) override { }
        void LogBytes(const std::string&, const std::uint8_t*, int) override { }
        void OnReceive(const CPackRmt& packet, CSendRmt*) override
        {
            m_Delivered.emplace_back(packet.Data().begin(), packet.Data().end());
        }
        CSendRmt* GetSendRemote(std::uint32_t, int) override { return m_Sender; }
        void RemoteLost(std::uint32_t, int) override { }
        void Feed(const std::vector<std::uint8_t>& d)
        {
            HandleDatagram(d.data(), static_cast<int>(d.size()), 0x7F000001, 5000);
        }
        CSendRmt* m_Sender = nullptr;
        std::vector<std::vector<std::uint8_t>> m_Delivered;
    };
    RecordingSender m_Sender;
    Receiver m_Receiver;
};

} // namespace rmt_test

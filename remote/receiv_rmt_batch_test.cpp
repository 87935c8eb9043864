// Datagrams that wait together: one answer per peer for all of them, after all are handled.

#include "remote/receiv_rmt.h"

#include "platform/testsupport/test_wait.h"
#include "remote/testsupport/receiv_rmt_seam.h"
#include "remote/testsupport/rmt_test_support.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <set>

namespace {

using namespace rmt_test;
using platform::testing::Eventually;

constexpr std::uint32_t kLoopback = 0x7F000001;

// The driver's receiver toward one recording sender; the first OnReceive can be held.
class BatchReceiver : public CReceivRmt {
public:
    BatchReceiver(CSendRmt& sender, platform::Clock& clock) : CReceivRmt(clock), m_Sender(sender)
    {
        SetLocalAddress(kLoopback, 0);
        SetPeerCheck(PeerCheck::None);
    }
    ~BatchReceiver() override
    {
        Release();
        Stop();
    }
    void LogText(const std::string&, int) override { }
    void LogError(const std::string&, int) override { }
    void LogBytes(const std::string&, const std::uint8_t*, int) override { }
    void RemoteLost(std::uint32_t, int) override { }
    CSendRmt* GetSendRemote(std::uint32_t, int) override { return &m_Sender; }
    void OnReceive(const CPackRmt&, CSendRmt*) override
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        ++m_Received;
        m_Changed.notify_all();
        m_Changed.wait(lock, [&] { return !m_Hold; });
    }

    void Hold()
    {
        std::lock_guard<std::mutex> guard(m_Mutex);
        m_Hold = true;
    }
    void Release()
    {
        {
            std::lock_guard<std::mutex> guard(m_Mutex);
            m_Hold = false;
        }
        m_Changed.notify_all();
    }
    int ReceivedCount()
    {
        std::lock_guard<std::mutex> guard(m_Mutex);
        return m_Received;
    }
    void Batch(const std::vector<std::vector<std::uint8_t>>& datagrams)
    {
        CReceivRmtSeam::HandleDatagrams(*this, datagrams, kLoopback, 5000);
    }
    void One(const std::vector<std::uint8_t>& datagram)
    {
        HandleDatagram(datagram.data(), static_cast<int>(datagram.size()), kLoopback, 5000);
    }

private:
    CSendRmt& m_Sender;
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    bool m_Hold = false;
    int m_Received = 0;
};

// The peer's datagram, enciphered with the link key.
std::vector<std::uint8_t> Datagram(CPackRmt packet, const CIdeaKey& key)
{
    std::vector<std::uint8_t> out(CPackRmt::kBufferSize);
    CountingRandom random;
    out.resize(static_cast<std::size_t>(packet.Encode(out.data(), static_cast<int>(out.size()), key, random)));
    return out;
}

// A pack packet from the peer that asks for an ack.
std::vector<std::uint8_t> PackDatagram(int ident, const CIdeaKey& key, bool clear = false)
{
    CPackRmt p;
    p.InitPack(PackOfLength(10));
    if (clear)
        p.SetClearFlag();
    p.SetIdent(ident);
    return Datagram(p, key);
}

// The peer's empty carrier acknowledging one of ours.
std::vector<std::uint8_t> AckDatagram(int ident, const CIdeaKey& key)
{
    CPackRmt p;
    p.InitCommand(0);
    const std::uint8_t ack = static_cast<std::uint8_t>(ident);
    p.AddAcks(&ack, 1);
    return Datagram(p, key);
}

// A started sender, idle, with the receiver in front of it; time stands still.
struct Link {
    platform::ManualClock clock;
    RecordingSender sender{clock};
    BatchReceiver receiver{sender, clock};
    Link() { sender.Start(); }
};

std::vector<std::vector<int>> AcksOf(const std::vector<CPackRmt>& sent)
{
    std::vector<std::vector<int>> out;
    for (const auto& p : sent) {
        const auto acks = p.Acks();
        out.emplace_back(acks.begin(), acks.end());
    }
    return out;
}

TEST(ReceiverBatch, DatagramsTakenTogetherShareOneAckCarrier)
{
    struct Row {
        const char* name;
        bool together;
        std::vector<int> idents;
        std::vector<std::vector<int>> carriers; // the acks of every datagram sent, in order
    };
    const Row rows[] = {
        {"three taken together", true, {1, 2, 3}, {{1, 2, 3}}},
        {"three one at a time", false, {1, 2, 3}, {{1}, {2}, {3}}},
        {"a whole window", true, {7, 8, 9, 10, 11, 12, 13}, {{7, 8, 9, 10, 11, 12, 13}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Started and idle: an answer goes out from the receiving thread at once.
        Link link;
        auto& sender = link.sender;
        auto& receiver = link.receiver;
        std::vector<std::vector<std::uint8_t>> datagrams;
        for (int ident : row.idents)
            datagrams.push_back(PackDatagram(ident, sender.Key()));
        const auto answered = [&] { return sender.PendingAcks() == 0 && sender.QueueSize() == 0; };
        if (row.together) {
            receiver.Batch(datagrams);
        } else {
            for (const auto& d : datagrams) {
                receiver.One(d);
                ASSERT_TRUE(Eventually(answered));
            }
        }
        // An ack is marked sent just before its datagram reaches the recording socket.
        ASSERT_TRUE(Eventually([&] { return answered() && sender.SentCount() >= row.carriers.size(); }));
        EXPECT_EQ(AcksOf(sender.Sent()), row.carriers);
        EXPECT_EQ(receiver.GetCounters().received.load(), row.idents.size());
    }
}

// An ack frees a place; a later datagram of the same batch clears the queue. The place is
// filled only after the clear, so nothing the peer asked to drop goes out.
TEST(ReceiverBatch, PlacesFreedInABatchAreFilledAfterItsClearFlags)
{
    struct Row {
        const char* name;
        bool together;
        std::size_t queuedPacketsSent;
        bool ackLeft; // a carrier waits for room like any packet
    };
    const Row rows[] = {
        {"taken together", true, 0, true},
        {"one at a time", false, 1, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Link link;
        auto& sender = link.sender;
        auto& receiver = link.receiver;
        for (int tag = 0; tag < CRemoteWind::kSize + 2; ++tag)
            sender.Put(Tagged(3, tag));
        ASSERT_TRUE(Eventually([&] {
            return sender.SentCount() == static_cast<std::size_t>(CRemoteWind::kSize) && sender.QueueSize() == 2;
        }));
        const int first = sender.Sent().front().Ident();
        const std::vector<std::vector<std::uint8_t>> datagrams = {AckDatagram(first, sender.Key()),
                                                                  PackDatagram(40, sender.Key(), true)};
        if (row.together) {
            receiver.Batch(datagrams);
        } else {
            for (const auto& d : datagrams)
                receiver.One(d);
        }
        // The freed place is filled on this thread before the handling returns.
        std::size_t queuedSent = 0;
        for (const auto& p : sender.Sent())
            queuedSent += TagOf(p) >= CRemoteWind::kSize ? 1 : 0;
        EXPECT_EQ(queuedSent, row.queuedPacketsSent);
        EXPECT_EQ(sender.Sent().back().Acks().size() == 1, row.ackLeft);
        EXPECT_EQ(sender.PendingAcks() == 0, row.ackLeft);
    }
}

// Over a real socket: what arrives while the receive thread is busy is taken in one call when
// it comes back, and answered with one carrier.
TEST(ReceiverBatch, WhatWaitedDuringAHandlingIsAnsweredWithOneCarrier)
{
    Link link;
    auto& sender = link.sender;
    auto& receiver = link.receiver;
    receiver.Start();
    platform::UdpSocket peer;
    ASSERT_EQ(peer.Open(), 0);
    ASSERT_EQ(peer.Bind(kLoopback, 0), 0);
    const auto send = [&](const std::vector<std::uint8_t>& d) {
        ASSERT_EQ(peer.SendTo(d.data(), static_cast<int>(d.size()), kLoopback, receiver.LocalPort()),
                  static_cast<int>(d.size()));
    };

    receiver.Hold();
    send(PackDatagram(1, sender.Key()));
    ASSERT_TRUE(Eventually([&] { return receiver.ReceivedCount() == 1; }));
    // On loopback a datagram is in the receiver's queue when the send returns.
    for (int ident = 2; ident <= 4; ++ident)
        send(PackDatagram(ident, sender.Key()));
    receiver.Release();
    const auto acked = [&] {
        std::set<int> all;
        for (const auto& acks : AcksOf(sender.Sent()))
            all.insert(acks.begin(), acks.end());
        return all == std::set<int>{1, 2, 3, 4};
    };
    ASSERT_TRUE(Eventually([&] { return receiver.ReceivedCount() == 4 && acked(); }));

    // The acks of 2, 3 and 4 left on one datagram (with 1's when its carrier had not yet gone).
    const auto carriers = AcksOf(sender.Sent());
    int holding = 0;
    for (const auto& acks : carriers) {
        const std::set<int> s(acks.begin(), acks.end());
        const int later = static_cast<int>(s.count(2) + s.count(3) + s.count(4));
        EXPECT_TRUE(later == 0 || later == 3) << "the later acks were split";
        holding += later == 3 ? 1 : 0;
    }
    EXPECT_EQ(holding, 1);
    EXPECT_LE(carriers.size(), 2u);
}

} // namespace

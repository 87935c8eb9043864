#include "platform/udp_socket.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

namespace {

using platform::UdpSocket;
using Status = UdpSocket::Received::Status;

constexpr std::uint32_t kLoopback = 0x7F000001;

struct Pair {
    UdpSocket in;
    UdpSocket out;
    Pair()
    {
        EXPECT_EQ(in.Open(), 0);
        EXPECT_EQ(in.Bind(kLoopback, 0), 0);
        EXPECT_EQ(out.Open(), 0);
        EXPECT_EQ(out.Bind(kLoopback, 0), 0);
    }
    // On loopback a datagram is in the receiver's queue when the send returns.
    void Send(int length)
    {
        const std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length), static_cast<std::uint8_t>(length));
        ASSERT_EQ(out.SendTo(bytes.data(), length, kLoopback, in.LocalPort()), length);
    }
};

TEST(UdpSocketBatch, TakesEveryWaitingDatagramUpToTheCount)
{
    Pair p;
    for (int length : {10, 20, 30, 40})
        p.Send(length);
    constexpr int kCapacity = 32;
    std::vector<std::uint8_t> buffers(3 * kCapacity);
    UdpSocket::Received got[3];
    ASSERT_EQ(p.in.ReceiveMany(buffers.data(), kCapacity, 3, got), 3);
    const int lengths[] = {10, 20, 30};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].status, Status::Datagram);
        EXPECT_EQ(got[i].length, lengths[i]);
        EXPECT_FALSE(got[i].truncated);
        EXPECT_EQ(got[i].ip, kLoopback);
        EXPECT_EQ(got[i].port, p.out.LocalPort());
        EXPECT_EQ(buffers[static_cast<std::size_t>(i * kCapacity)], lengths[i]);
    }
    // The fourth is longer than a buffer: its full length shows, marked truncated.
    ASSERT_EQ(p.in.ReceiveMany(buffers.data(), kCapacity, 3, got), 1);
    EXPECT_EQ(got[0].length, 40);
    EXPECT_TRUE(got[0].truncated);
}

TEST(UdpSocketBatch, AWakeIsSeenBeforeWaitingDatagramsAndOnlyOnce)
{
    Pair p;
    p.Send(12);
    p.in.Wake();
    std::uint8_t buffer[64];
    EXPECT_EQ(p.in.Receive(buffer, sizeof buffer).status, Status::Woken);
    const auto r = p.in.Receive(buffer, sizeof buffer);
    EXPECT_EQ(r.status, Status::Datagram);
    EXPECT_EQ(r.length, 12);
    // Two wakes before a receive end one receive.
    p.in.Wake();
    p.in.Wake();
    p.Send(5);
    EXPECT_EQ(p.in.Receive(buffer, sizeof buffer).status, Status::Woken);
    EXPECT_EQ(p.in.Receive(buffer, sizeof buffer).status, Status::Datagram);
}

TEST(UdpSocketBatch, AClosedSocketReportsAnError)
{
    UdpSocket s;
    std::uint8_t buffer[8];
    UdpSocket::Received got[2];
    EXPECT_EQ(s.ReceiveMany(buffer, 4, 2, got), 1);
    EXPECT_EQ(got[0].status, Status::Error);
    EXPECT_EQ(got[0].error, EBADF);
}

// A connected socket sends to its peer on its own route and to any other address as given;
// opened again it is no longer connected.
TEST(UdpSocketConnected, SendsToThePeerAndToOtherAddresses)
{
    UdpSocket peer, other, out;
    for (auto* s : {&peer, &other, &out}) {
        ASSERT_EQ(s->Open(), 0);
        ASSERT_EQ(s->Bind(kLoopback, 0), 0);
    }
    ASSERT_EQ(out.Connect(kLoopback, peer.LocalPort()), 0);
    const auto arrives = [](UdpSocket& to, std::uint8_t mark) {
        std::uint8_t buffer[8] = {};
        const auto r = to.Receive(buffer, sizeof buffer);
        return r.status == Status::Datagram && r.length == 1 && buffer[0] == mark;
    };
    const std::uint8_t one = 1, two = 2, three = 3;
    ASSERT_EQ(out.SendTo(&one, 1, kLoopback, peer.LocalPort()), 1);
    EXPECT_TRUE(arrives(peer, one));
    ASSERT_EQ(out.SendTo(&two, 1, kLoopback, other.LocalPort()), 1);
    EXPECT_TRUE(arrives(other, two));

    ASSERT_EQ(out.Open(), 0);
    ASSERT_EQ(out.SendTo(&three, 1, kLoopback, other.LocalPort()), 1);
    EXPECT_TRUE(arrives(other, three));
}

// The peer's port is closed: its ICMP error ends the batch receive alone, as ECONNREFUSED in
// the first entry, and is taken with it (the next receive waits again).
TEST(UdpSocketConnected, APeerGoneShowsAsAnErrorOnceInABatchReceive)
{
    UdpSocket gone, out;
    ASSERT_EQ(gone.Open(), 0);
    ASSERT_EQ(gone.Bind(kLoopback, 0), 0);
    const int port = gone.LocalPort();
    gone.Close();
    ASSERT_EQ(out.Open(), 0);
    ASSERT_EQ(out.Bind(kLoopback, 0), 0);
    ASSERT_EQ(out.Connect(kLoopback, port), 0);
    const std::uint8_t one = 1;
    ASSERT_EQ(out.SendTo(&one, 1, kLoopback, port), 1);
    std::uint8_t buffers[2 * 8];
    UdpSocket::Received got[2];
    ASSERT_EQ(out.ReceiveMany(buffers, 8, 2, got), 1);
    EXPECT_EQ(got[0].status, Status::Error);
    EXPECT_EQ(got[0].error, ECONNREFUSED);
    out.Wake();
    ASSERT_EQ(out.ReceiveMany(buffers, 8, 2, got), 1);
    EXPECT_EQ(got[0].status, Status::Woken);
}

} // namespace

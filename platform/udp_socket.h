#pragma once

// A POSIX UDP socket (IPv4) with a receive that another thread can wake: poll() on the socket
// and an eventfd. Closing a socket does not wake a blocked recvfrom on Linux; this does.
// A receive first takes what is already waiting and polls only when nothing is.
// Addresses and ports are in host order.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

namespace platform {

class UdpSocket {
public:
    UdpSocket() = default;
    ~UdpSocket();
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    // Creates the socket and the wake-up; 0 or an errno value.
    int Open();
    // 0 or an errno value.
    int Bind(std::uint32_t ip, int port);
    // Fixes the peer: only its datagrams arrive, and its ICMP errors come back as
    // ECONNREFUSED on the next receive. SendTo that peer uses the socket's own route.
    int Connect(std::uint32_t ip, int port);
    // Bytes sent, or -1 with errno set.
    int SendTo(const std::uint8_t* bytes, int length, std::uint32_t ip, int port);
    void Close();
    bool IsOpen() const noexcept { return m_Fd >= 0; }
    // The bound local port; 0 when none.
    int LocalPort() const;

    struct Received {
        enum class Status { Datagram, Woken, Error } status = Status::Error;
        int length = 0; // the datagram's full length, also when it was longer than the buffer
        bool truncated = false;
        std::uint32_t ip = 0;
        int port = 0;
        int error = 0; // errno for Status::Error (ECONNREFUSED: the peer reset the link)
    };
    // Waits for one datagram or a Wake; EINTR is retried.
    Received Receive(std::uint8_t* buffer, int capacity);
    // Waits like Receive, then takes the datagrams already waiting behind the first, up to
    // `count` (at most kMaxBatch), in one call: datagram i lands at buffers + i * capacity
    // and is described by out[i]. Returns how many entries were filled; a wake-up or an
    // error comes alone, in out[0].
    static constexpr int kMaxBatch = 64;
    int ReceiveMany(std::uint8_t* buffers, int capacity, int count, Received* out);
    // A datagram already waiting, taken without a wait; nullopt when none is (or on an
    // error). A receiver that ends takes with it what came before the end.
    std::optional<Received> ReceiveWaiting(std::uint8_t* buffer, int capacity);
    // Ends a Receive that waits now or comes next.
    void Wake();
    // Takes back a pending wake-up.
    void ClearWake();

private:
    // A datagram or more already waiting (0 when none: then poll), or -1 with `error`.
    int TakeWaiting(std::uint8_t* buffers, int capacity, int count, Received* out, int& error);
    // True when a Wake has not been taken yet; takes it.
    bool TakeWake();

    int m_Fd = -1;
    int m_WakeFd = -1;
    bool m_Connected = false;
    std::uint32_t m_PeerIp = 0;
    int m_PeerPort = 0;
    // Wakes given and taken: a receive looks here before it takes a waiting datagram, so a
    // Wake is seen without a system call and never twice.
    std::atomic<std::uint64_t> m_Wakes{0};
    std::atomic<std::uint64_t> m_WakesTaken{0};
};

// "127.0.0.1" -> host-order address; false for anything that is not a dotted IPv4 address.
bool ParseIpv4(const std::string& text, std::uint32_t& ip);
std::string FormatIpv4(std::uint32_t ip);

} // namespace platform

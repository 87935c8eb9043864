#pragma once

// A POSIX UDP socket (IPv4) with a receive that another thread can wake: poll() on the socket
// and an eventfd. Closing a socket does not wake a blocked recvfrom on Linux; this does.
// Addresses and ports are in host order.

#include <cstdint>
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
    // ECONNREFUSED on the next receive.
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
    // Ends a Receive that waits now or comes next.
    void Wake();
    // Takes back a pending wake-up.
    void ClearWake();

private:
    int m_Fd = -1;
    int m_WakeFd = -1;
};

// "127.0.0.1" -> host-order address; false for anything that is not a dotted IPv4 address.
bool ParseIpv4(const std::string& text, std::uint32_t& ip);
std::string FormatIpv4(std::uint32_t ip);

} // namespace platform

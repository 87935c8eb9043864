#include "platform/udp_socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

namespace {

sockaddr_in MakeAddress(std::uint32_t ip, int port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(ip);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    return a;
}

} // namespace

UdpSocket::~UdpSocket() { Close(); }

int UdpSocket::Open()
{
    Close();
    m_Wakes = 0;
    m_WakesTaken = 0;
    m_Fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (m_Fd < 0)
        return errno;
    m_WakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_WakeFd < 0) {
        const int err = errno;
        Close();
        return err;
    }
    return 0;
}

int UdpSocket::Bind(std::uint32_t ip, int port)
{
    const sockaddr_in a = MakeAddress(ip, port);
    if (::bind(m_Fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0)
        return errno;
    return 0;
}

int UdpSocket::Connect(std::uint32_t ip, int port)
{
    const sockaddr_in a = MakeAddress(ip, port);
    if (::connect(m_Fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0)
        return errno;
    m_Connected = true;
    m_PeerIp = ip;
    m_PeerPort = port;
    return 0;
}

int UdpSocket::SendTo(const std::uint8_t* bytes, int length, std::uint32_t ip, int port)
{
    if (m_Fd < 0) {
        errno = EBADF;
        return -1;
    }
    const sockaddr_in a = MakeAddress(ip, port);
    // To the connected peer without the address: the socket's route is taken as it stands
    // instead of being looked up for every datagram.
    const bool peer = m_Connected && ip == m_PeerIp && port == m_PeerPort;
    for (;;) {
        const ssize_t n = ::sendto(m_Fd, bytes, static_cast<std::size_t>(length), MSG_NOSIGNAL,
                                   peer ? nullptr : reinterpret_cast<const sockaddr*>(&a), peer ? 0 : sizeof a);
        if (n < 0 && errno == EINTR)
            continue;
        return static_cast<int>(n);
    }
}

void UdpSocket::Close()
{
    if (m_Fd >= 0)
        ::close(m_Fd);
    if (m_WakeFd >= 0)
        ::close(m_WakeFd);
    m_Fd = -1;
    m_WakeFd = -1;
    m_Connected = false;
}

int UdpSocket::LocalPort() const
{
    if (m_Fd < 0)
        return 0;
    sockaddr_in a{};
    socklen_t len = sizeof a;
    if (::getsockname(m_Fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        return 0;
    return ntohs(a.sin_port);
}

UdpSocket::Received UdpSocket::Receive(std::uint8_t* buffer, int capacity)
{
    Received r;
    ReceiveMany(buffer, capacity, 1, &r);
    return r;
}

std::optional<UdpSocket::Received> UdpSocket::ReceiveWaiting(std::uint8_t* buffer, int capacity)
{
    if (m_Fd < 0)
        return std::nullopt;
    Received r;
    int error = 0;
    if (TakeWaiting(buffer, capacity, 1, &r, error) != 1)
        return std::nullopt;
    return r;
}

int UdpSocket::TakeWaiting(std::uint8_t* buffers, int capacity, int count, Received* out, int& error)
{
    sockaddr_in from[kMaxBatch];
    iovec io[kMaxBatch];
    mmsghdr msgs[kMaxBatch];
    for (int i = 0; i < count; ++i) {
        from[i] = sockaddr_in{};
        io[i] = iovec{buffers + static_cast<std::ptrdiff_t>(i) * capacity, static_cast<std::size_t>(capacity)};
        msgs[i] = mmsghdr{};
        msgs[i].msg_hdr.msg_name = &from[i];
        msgs[i].msg_hdr.msg_namelen = sizeof from[i];
        msgs[i].msg_hdr.msg_iov = &io[i];
        msgs[i].msg_hdr.msg_iovlen = 1;
    }
    for (;;) {
        // MSG_TRUNC: the length reported is the datagram's, also when it did not fit.
        const int n = ::recvmmsg(m_Fd, msgs, static_cast<unsigned>(count), MSG_TRUNC | MSG_DONTWAIT, nullptr);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return 0;
            error = errno;
            return -1;
        }
        for (int i = 0; i < n; ++i) {
            Received& r = out[i];
            r = Received{};
            r.status = Received::Status::Datagram;
            r.length = static_cast<int>(msgs[i].msg_len);
            r.truncated = (msgs[i].msg_hdr.msg_flags & MSG_TRUNC) != 0 || r.length > capacity;
            r.ip = ntohl(from[i].sin_addr.s_addr);
            r.port = ntohs(from[i].sin_port);
        }
        return n;
    }
}

bool UdpSocket::TakeWake()
{
    if (m_Wakes.load(std::memory_order_acquire) <= m_WakesTaken.load(std::memory_order_acquire))
        return false;
    ClearWake();
    return true;
}

int UdpSocket::ReceiveMany(std::uint8_t* buffers, int capacity, int count, Received* out)
{
    out[0] = Received{};
    if (m_Fd < 0) {
        out[0].error = EBADF;
        return 1;
    }
    count = count < 1 ? 1 : (count > kMaxBatch ? kMaxBatch : count);
    for (;;) {
        if (TakeWake()) {
            out[0].status = Received::Status::Woken;
            return 1;
        }
        int error = 0;
        const int n = TakeWaiting(buffers, capacity, count, out, error);
        if (n > 0)
            return n;
        if (n < 0) {
            out[0].error = error;
            return 1;
        }
        pollfd fds[2] = {{m_Fd, POLLIN, 0}, {m_WakeFd, POLLIN, 0}};
        const int ready = ::poll(fds, 2, -1);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            out[0].error = errno;
            return 1;
        }
        if (fds[1].revents & POLLIN) {
            ClearWake();
            out[0].status = Received::Status::Woken;
            return 1;
        }
        // A datagram or an error is taken by recvmmsg at the top of the loop.
    }
}

void UdpSocket::Wake()
{
    if (m_WakeFd >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(m_WakeFd, &one, sizeof one);
        m_Wakes.fetch_add(1, std::memory_order_release);
    }
}

void UdpSocket::ClearWake()
{
    if (m_WakeFd >= 0) {
        std::uint64_t value = 0;
        if (::read(m_WakeFd, &value, sizeof value) == static_cast<ssize_t>(sizeof value))
            m_WakesTaken.fetch_add(value, std::memory_order_release);
    }
}

bool ParseIpv4(const std::string& text, std::uint32_t& ip)
{
    in_addr a{};
    if (::inet_pton(AF_INET, text.c_str(), &a) != 1)
        return false;
    ip = ntohl(a.s_addr);
    return true;
}

std::string FormatIpv4(std::uint32_t ip)
{
    return std::to_string((ip >> 24) & 0xFF) + "." + std::to_string((ip >> 16) & 0xFF) + "." +
        std::to_string((ip >> 8) & 0xFF) + "." + std::to_string(ip & 0xFF);
}

} // namespace platform

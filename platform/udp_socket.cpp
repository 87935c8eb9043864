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
    return 0;
}

int UdpSocket::SendTo(const std::uint8_t* bytes, int length, std::uint32_t ip, int port)
{
    if (m_Fd < 0) {
        errno = EBADF;
        return -1;
    }
    const sockaddr_in a = MakeAddress(ip, port);
    for (;;) {
        const ssize_t n = ::sendto(m_Fd, bytes, static_cast<std::size_t>(length), MSG_NOSIGNAL,
                                   reinterpret_cast<const sockaddr*>(&a), sizeof a);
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
    if (m_Fd < 0) {
        r.error = EBADF;
        return r;
    }
    for (;;) {
        pollfd fds[2] = {{m_Fd, POLLIN, 0}, {m_WakeFd, POLLIN, 0}};
        const int ready = ::poll(fds, 2, -1);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            r.error = errno;
            return r;
        }
        if (fds[1].revents & POLLIN) {
            ClearWake();
            r.status = Received::Status::Woken;
            return r;
        }
        if (!(fds[0].revents & (POLLIN | POLLERR | POLLHUP)))
            continue;
        sockaddr_in from{};
        iovec io{buffer, static_cast<std::size_t>(capacity)};
        msghdr msg{};
        msg.msg_name = &from;
        msg.msg_namelen = sizeof from;
        msg.msg_iov = &io;
        msg.msg_iovlen = 1;
        const ssize_t n = ::recvmsg(m_Fd, &msg, MSG_TRUNC | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
                continue;
            r.error = errno;
            return r;
        }
        r.status = Received::Status::Datagram;
        r.length = static_cast<int>(n);
        r.truncated = (msg.msg_flags & MSG_TRUNC) != 0 || n > capacity;
        r.ip = ntohl(from.sin_addr.s_addr);
        r.port = ntohs(from.sin_port);
        return r;
    }
}

void UdpSocket::Wake()
{
    if (m_WakeFd >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(m_WakeFd, &one, sizeof one);
    }
}

void UdpSocket::ClearWake()
{
    if (m_WakeFd >= 0) {
        std::uint64_t value = 0;
        [[maybe_unused]] const ssize_t n = ::read(m_WakeFd, &value, sizeof value);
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

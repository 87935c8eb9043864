#include "core/link/server_socket.h"

#include "platform/error_text.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace server_link {

namespace {

// A writer waiting for room looks at the injected clock this often.
constexpr int kWriteSliceMs = 50;

bool SetNonBlocking(int fd)
{
    const int flags = fcntl(fd, F_GETFL, 0);
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

bool WakeSignalled(const pollfd& p) { return (p.revents & (POLLIN | POLLERR | POLLHUP)) != 0; }

// Polls `fd` for `events` together with the wake-up; -1 timeout waits without a limit.
// Returns the poll result; fds[0] is the socket, fds[1] the wake-up.
int PollWithWake(int fd, short events, const Wakeup& wake, pollfd (&fds)[2], int timeoutMs)
{
    fds[0] = {fd, events, 0};
    fds[1] = {wake.Fd(), POLLIN, 0};
    for (;;) {
        const int n = poll(fds, wake.Valid() ? 2 : 1, timeoutMs);
        if (n < 0 && errno == EINTR)
            continue;
        return n;
    }
}

} // namespace

void UniqueFd::Reset(int fd) noexcept
{
    if (m_Fd >= 0)
        close(m_Fd);
    m_Fd = fd;
}

Wakeup::Wakeup() : m_Fd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) { }

void Wakeup::Signal() noexcept
{
    if (!m_Fd.Valid())
        return;
    const std::uint64_t one = 1;
    // The counter only grows, so the wake-up stays readable for every later poll.
    [[maybe_unused]] const ssize_t n = write(m_Fd.Get(), &one, sizeof one);
}

void Wakeup::Clear() noexcept
{
    if (!m_Fd.Valid())
        return;
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t n = read(m_Fd.Get(), &count, sizeof count);
}

namespace {

// The shell upper-cases the computer name; "LOCALHOST" is still this computer.
bool IsLocalhost(const std::string& host)
{
    static constexpr char kName[] = "localhost";
    if (host.size() != sizeof kName - 1)
        return false;
    for (std::size_t i = 0; i < host.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(host[i])) != kName[i])
            return false;
    return true;
}

} // namespace

bool ResolvesWithoutLookup(const std::string& host)
{
    if (IsLocalhost(host))
        return true;
    in_addr v4{};
    in6_addr v6{};
    return inet_pton(AF_INET, host.c_str(), &v4) == 1 || inet_pton(AF_INET6, host.c_str(), &v6) == 1;
}

HRESULT ResolveAddresses(const std::string& host, std::uint16_t port, std::vector<SocketAddress>& out,
                         std::string& reason)
{
    out.clear();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    const bool local = IsLocalhost(host);
    hints.ai_flags = ResolvesWithoutLookup(host) && !local ? AI_NUMERICHOST : 0;
    const std::string service = std::to_string(port);
    addrinfo* list = nullptr;
    const int rc = getaddrinfo(local ? "localhost" : host.c_str(), service.c_str(), &hints, &list);
    if (rc != 0) {
        reason = "cannot resolve \"" + host + "\": " + platform::ResolveErrorText(rc);
        return LINK_E_UNREACHABLE;
    }
    for (const addrinfo* a = list; a != nullptr; a = a->ai_next) {
        if (a->ai_addrlen > sizeof(sockaddr_storage))
            continue;
        SocketAddress address;
        std::memcpy(&address.storage, a->ai_addr, a->ai_addrlen);
        address.length = a->ai_addrlen;
        out.push_back(address);
    }
    freeaddrinfo(list);
    if (out.empty()) {
        reason = "no address for \"" + host + "\"";
        return LINK_E_UNREACHABLE;
    }
    return S_OK;
}

HRESULT ConnectFailure(int err)
{
    switch (err) {
    case ECONNREFUSED:
        return LINK_E_REFUSED;
    case ENETUNREACH:
    case EHOSTUNREACH:
    case ENETDOWN:
    case EHOSTDOWN:
    case EADDRNOTAVAIL:
        return LINK_E_UNREACHABLE;
    case ETIMEDOUT:
        return LINK_E_TIMEOUT;
    case ECONNRESET:
    case EPIPE:
        return LINK_E_LOST;
    default:
        return HresultFromErrno(err);
    }
}

HRESULT ConnectSocket(const SocketAddress& address, const Wakeup& wake, UniqueFd& out, std::string& reason)
{
    UniqueFd fd(socket(address.storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.Valid()) {
        const int err = errno;
        reason = "socket: " + platform::ErrnoText(err);
        return HresultFromErrno(err);
    }
    if (!SetNonBlocking(fd.Get())) {
        const int err = errno;
        reason = "fcntl: " + platform::ErrnoText(err);
        return HresultFromErrno(err);
    }
    int rc;
    do {
        rc = connect(fd.Get(), reinterpret_cast<const sockaddr*>(&address.storage), address.length);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0 && errno != EINPROGRESS) {
        const int err = errno;
        reason = "connect: " + platform::ErrnoText(err);
        return ConnectFailure(err);
    }
    if (rc != 0) {
        pollfd fds[2];
        if (PollWithWake(fd.Get(), POLLOUT, wake, fds, -1) < 0) {
            const int err = errno;
            reason = "poll: " + platform::ErrnoText(err);
            return HresultFromErrno(err);
        }
        if (wake.Valid() && WakeSignalled(fds[1])) {
            reason = "connect abandoned";
            return E_ABORT;
        }
        int err = 0;
        socklen_t len = sizeof err;
        if (getsockopt(fd.Get(), SOL_SOCKET, SO_ERROR, &err, &len) != 0)
            err = errno;
        if (err != 0) {
            reason = "connect: " + platform::ErrnoText(err);
            return ConnectFailure(err);
        }
    }
    SetLinkSocketOptions(fd.Get());
    out = std::move(fd);
    return S_OK;
}

void SetLinkSocketOptions(int fd) noexcept
{
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
}

HRESULT WriteAll(int fd, std::span<const std::uint8_t> bytes, platform::Clock& clock, platform::SteadyTime deadline)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (clock.SteadyNow() >= deadline)
                return LINK_E_TIMEOUT;
            pollfd p{fd, POLLOUT, 0};
            const int rc = poll(&p, 1, kWriteSliceMs);
            if (rc < 0 && errno != EINTR)
                return HresultFromErrno(errno);
            if (rc > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0)
                return LINK_E_LOST;
            continue;
        }
        return LINK_E_LOST;
    }
    return S_OK;
}

SignalOutcome WaitForSignal(const Wakeup& event, const Wakeup& wake, int timeoutMs)
{
    pollfd fds[2];
    const int n = PollWithWake(event.Fd(), POLLIN, wake, fds, timeoutMs);
    if (n < 0)
        return SignalOutcome::Failed;
    if (wake.Valid() && WakeSignalled(fds[1]))
        return SignalOutcome::Woken;
    return n > 0 ? SignalOutcome::Signalled : SignalOutcome::TimedOut;
}

ReadOutcome ReadSome(int fd, const Wakeup& wake, std::vector<std::uint8_t>& buffer, int& err)
{
    err = 0;
    for (;;) {
        pollfd fds[2];
        if (PollWithWake(fd, POLLIN, wake, fds, -1) < 0) {
            err = errno;
            return ReadOutcome::Failed;
        }
        if (wake.Valid() && WakeSignalled(fds[1]))
            return ReadOutcome::Woken;
        if (fds[0].revents == 0)
            continue;
        std::uint8_t chunk[4096];
        const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
        if (n > 0) {
            buffer.insert(buffer.end(), chunk, chunk + n);
            return ReadOutcome::Data;
        }
        if (n == 0)
            return ReadOutcome::Closed;
        if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
            continue;
        err = errno;
        return ReadOutcome::Failed;
    }
}

HRESULT ListenOn(const std::string& bindAddress, std::uint16_t port, UniqueFd& out, std::uint16_t& boundPort,
                 std::string& reason)
{
    std::vector<SocketAddress> addresses;
    if (!ResolvesWithoutLookup(bindAddress)) {
        reason = "Адрес приёма \"" + bindAddress + "\" не является числовым адресом";
        return E_INVALIDARG;
    }
    if (const HRESULT hr = ResolveAddresses(bindAddress, port, addresses, reason); FAILED(hr))
        return hr;
    const SocketAddress& address = addresses.front();
    UniqueFd fd(socket(address.storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.Valid()) {
        const int err = errno;
        reason = "socket: " + platform::ErrnoText(err);
        return HresultFromErrno(err);
    }
    const int on = 1;
    setsockopt(fd.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(fd.Get(), reinterpret_cast<const sockaddr*>(&address.storage), address.length) != 0 ||
        listen(fd.Get(), SOMAXCONN) != 0 || !SetNonBlocking(fd.Get())) {
        const int err = errno;
        reason = "Не открывается приём соединений на " + bindAddress + ":" + std::to_string(port) + ": " +
            platform::ErrnoText(err);
        return HresultFromErrno(err);
    }
    sockaddr_storage bound{};
    socklen_t len = sizeof bound;
    if (getsockname(fd.Get(), reinterpret_cast<sockaddr*>(&bound), &len) != 0) {
        const int err = errno;
        reason = "getsockname: " + platform::ErrnoText(err);
        return HresultFromErrno(err);
    }
    boundPort = bound.ss_family == AF_INET6 ? ntohs(reinterpret_cast<const sockaddr_in6*>(&bound)->sin6_port)
                                            : ntohs(reinterpret_cast<const sockaddr_in*>(&bound)->sin_port);
    out = std::move(fd);
    return S_OK;
}

AcceptOutcome AcceptConnection(int listenFd, const Wakeup& wake, UniqueFd& out, int& err)
{
    err = 0;
    for (;;) {
        pollfd fds[2];
        if (PollWithWake(listenFd, POLLIN, wake, fds, -1) < 0) {
            err = errno;
            return AcceptOutcome::Failed;
        }
        if (wake.Valid() && WakeSignalled(fds[1]))
            return AcceptOutcome::Woken;
        if (fds[0].revents == 0)
            continue;
        const int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd >= 0) {
            SetLinkSocketOptions(fd);
            out.Reset(fd);
            return AcceptOutcome::Accepted;
        }
        // A connection that went away before accept: keep listening.
        if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNABORTED || errno == EPROTO)
            continue;
        err = errno;
        return AcceptOutcome::Failed;
    }
}

} // namespace server_link

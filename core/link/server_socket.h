#pragma once

// POSIX TCP pieces of the server link, shared by the client (core/link/server_client.*) and
// the stand-in servers (peers/). Sockets are non-blocking; a thread that blocks in poll() is
// woken by a Wakeup, so no wait in here can hang a caller.

#include "platform/clock.h"
#include "platform/hresult.h"

#include <sys/socket.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace server_link {

// Owns one file descriptor.
class UniqueFd {
public:
    UniqueFd() noexcept = default;
    explicit UniqueFd(int fd) noexcept : m_Fd(fd) { }
    ~UniqueFd() { Reset(); }
    UniqueFd(UniqueFd&& other) noexcept : m_Fd(other.Release()) { }
    UniqueFd& operator=(UniqueFd&& other) noexcept
    {
        if (this != &other)
            Reset(other.Release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int Get() const noexcept { return m_Fd; }
    bool Valid() const noexcept { return m_Fd >= 0; }
    int Release() noexcept
    {
        const int fd = m_Fd;
        m_Fd = -1;
        return fd;
    }
    void Reset(int fd = -1) noexcept;

private:
    int m_Fd = -1;
};

// Wakes a thread blocked in one of the waits below (an eventfd; stays signalled once set,
// until Clear).
class Wakeup {
public:
    Wakeup();
    void Signal() noexcept;
    void Clear() noexcept;
    int Fd() const noexcept { return m_Fd.Get(); }
    bool Valid() const noexcept { return m_Fd.Valid(); }

private:
    UniqueFd m_Fd;
};

struct SocketAddress {
    sockaddr_storage storage{};
    socklen_t length = 0;
};

// Numeric IPv4/IPv6 addresses and "localhost" resolve without a name lookup.
bool ResolvesWithoutLookup(const std::string& host);
// Addresses of host:port. A name lookup may block for as long as the resolver takes; callers
// that must not wait run it on a thread of their own. LINK_E_UNREACHABLE for unknown names.
HRESULT ResolveAddresses(const std::string& host, std::uint16_t port, std::vector<SocketAddress>& out,
                         std::string& reason);

// The HRESULT of a failed connect: refused, unreachable, timed out, or the errno wrapped.
HRESULT ConnectFailure(int err);

// Connects a non-blocking TCP socket; waits without a time limit until the connection is made,
// fails, or `wake` is signalled (E_ABORT).
HRESULT ConnectSocket(const SocketAddress& address, const Wakeup& wake, UniqueFd& out, std::string& reason);

// TCP_NODELAY and SO_KEEPALIVE.
void SetLinkSocketOptions(int fd) noexcept;

// Writes every byte; waits for room in short slices and gives up when `clock` reaches
// `deadline` (LINK_E_TIMEOUT). A closed or broken connection gives LINK_E_LOST.
HRESULT WriteAll(int fd, std::span<const std::uint8_t> bytes, platform::Clock& clock, platform::SteadyTime deadline);

enum class SignalOutcome { Signalled, Woken, TimedOut, Failed };
// Waits up to `timeoutMs` for `event`; Woken when the wake-up is signalled too.
SignalOutcome WaitForSignal(const Wakeup& event, const Wakeup& wake, int timeoutMs);

enum class ReadOutcome { Data, Closed, Woken, Failed };
// Waits without a time limit for data or the wake-up, then appends what is there to `buffer`.
ReadOutcome ReadSome(int fd, const Wakeup& wake, std::vector<std::uint8_t>& buffer, int& err);

// A listening socket on bindAddress:port; port 0 takes an ephemeral port, reported in boundPort.
HRESULT ListenOn(const std::string& bindAddress, std::uint16_t port, UniqueFd& out, std::uint16_t& boundPort,
                 std::string& reason);

enum class AcceptOutcome { Accepted, Woken, Failed };
// Waits without a time limit for a connection or the wake-up; the accepted socket is non-blocking.
AcceptOutcome AcceptConnection(int listenFd, const Wakeup& wake, UniqueFd& out, int& err);

} // namespace server_link

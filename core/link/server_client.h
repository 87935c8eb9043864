#pragma once

// The client side of the server link: CreateComServerInstance connects to a server over TCP,
// names the class and interface in a handshake and returns a proxy of ICommSend or IPROSend.
// Sinks advised on a proxy are called, in the order the callbacks arrive, on a delivery thread
// of the connection, not on its reader: a sink may call the server during a delivery. A sink
// whose CallsServerBack is false is called on the reader itself; a server call from inside it
// fails with E_UNEXPECTED.

#include "core/link/server_interfaces.h"
#include "platform/clock.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

inline constexpr std::uint16_t kDefaultCommPort = 47001;
inline constexpr std::uint16_t kDefaultManagerPort = 47002;
inline constexpr char kCommPortVariable[] = "ZORV_COMM_PORT";
inline constexpr char kManagerPortVariable[] = "ZORV_MNGPRO_PORT";
// Longest computer name, terminator included, as the servers' creation record takes it.
inline constexpr std::size_t kMaxComputerName = 128;

struct ServerLinkOptions {
    // Ports from the program's settings; 0 = not set. The environment variables win over them.
    std::uint16_t commPort = 0;
    std::uint16_t managerPort = 0;
    // Connection with handshake, and every call, end with LINK_E_TIMEOUT after these.
    platform::Duration connectTimeout = std::chrono::seconds(5);
    platform::Duration callTimeout = std::chrono::seconds(10);
    // The clock of those limits; null: the system clock.
    platform::Clock* clock = nullptr;
    // Callbacks that come closer together than this are left to gather in the socket for this
    // long before the reader reads again, so a steady stream costs one wake-up per interval
    // instead of one per message. Zero reads each message as it comes. Never while a call
    // waits for its answer, nor after reads of answers alone; a call made during a pause ends it.
    std::chrono::milliseconds gather{0};
    // Reads an environment variable; null: the process environment.
    std::function<std::optional<std::string>(const char* name)> environment;
};

struct ServerEndpoint {
    std::string host;
    std::uint16_t port = 0;
};

// Host: the computer name, trimmed, or 127.0.0.1 when empty. Port: the environment variable,
// else the setting, else the default. False with a reason for a name of 128 characters or more
// or a port variable that is not 1..65535.
bool ResolveServerEndpoint(server_link::ServerKind kind, const std::string& computer, const ServerLinkOptions& options,
                           ServerEndpoint& out, std::string& reason);

// Creates the server object `clsid` on `computer` (empty: this computer) with the interface
// `iid`. `*out` is set only when the result is not negative. Failures: E_INVALIDARG (name or
// port), LINK_E_CLASS_NOT_SERVED, E_NOINTERFACE, LINK_E_REFUSED, LINK_E_UNREACHABLE,
// LINK_E_TIMEOUT, LINK_E_LOST, or the server's refusal of the handshake.
HRESULT CreateComServerInstance(const std::string& computer, const server_link::Guid& clsid,
                                const server_link::Guid& iid, std::shared_ptr<IServerObject>* out,
                                const ServerLinkOptions& options = {});

// Diagnostics of a proxy's connection (dynamic_cast an IServerObject to it).
class IServerConnectionInfo {
public:
    struct Counters {
        std::uint64_t droppedReplies = 0;   // Return for no waiting call (late or unknown id)
        std::uint64_t droppedMessages = 0;  // good length, bad content or unexpected type
        std::uint64_t droppedCallbacks = 0; // Callback for no advised cookie
    };

    virtual ~IServerConnectionInfo() = default;
    virtual bool IsOpen() const = 0;
    virtual Counters GetCounters() const = 0;
    // Why the connection closed, or what the last dropped message was; empty when nothing.
    virtual std::string LastProblem() const = 0;
    // A round trip Ping/Pong within the call limit.
    virtual HRESULT Ping() = 0;
    // Ends the connection now: calls still waiting fail with LINK_E_LOST; callbacks that have
    // arrived are still delivered to the sinks advised.
    virtual void Close() = 0;
};

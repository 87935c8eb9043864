#pragma once

// A stand-in for the line server or the manager server: the server side of the link's
// protocol (docs/server-link.md) on a real TCP port, with simulated devices behind its lines,
// scripted faults and a record of every call. Usable in-process by tests; the programs
// stand_in_comm and stand_in_mngpro wrap it.

#include "core/link/server_socket.h"
#include "core/link/server_wire.h"
#include "peers/call_record.h"
#include "peers/sim_devices.h"
#include "platform/clock.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <queue>
#include <string>
#include <thread>
#include <vector>

namespace peers {

enum class CallFaultAction {
    Fail,      // answer `code` without doing anything
    NoReply,   // never answer the call
    LateReply, // do the call, answer after `delay`
    Drop,      // close the connection instead of answering
};
const char* CallFaultActionName(CallFaultAction action);
bool ParseCallFaultAction(const std::string& name, CallFaultAction& out);

struct CallFault {
    server_link::Method method = server_link::Method::SendPack;
    int skip = 0;  // matching calls let through before the fault acts
    int count = 1; // calls it acts on; -1 every one
    CallFaultAction action = CallFaultAction::Fail;
    HRESULT code = E_FAIL;
    platform::Duration delay{};
};

// A frame the line sends by itself again and again, as a unit that reports periodically.
struct PeriodicFrame {
    std::int32_t channel = 0; // the manager: the unit's index
    std::vector<std::uint8_t> frame;
    platform::Duration period{}; // more than zero
    platform::Duration offset{}; // before the first push
};

struct StandInOptions {
    server_link::ServerKind kind = server_link::ServerKind::Line;
    std::string bindAddress = "127.0.0.1";
    std::uint16_t port = 0; // 0: an ephemeral port
    // The clock of late answers and replies, and of busy-then-ready; null: the system clock.
    platform::Clock* clock = nullptr;
    // The line server answers ConnectGGS with the slot's notice "voice link up" (31, value 1)
    // after this delay, and DisconnectGGS with "voice link down" (value 2) at once.
    platform::Duration ggsNoticeDelay{};
    // Every event kept for Record() and WriteRecord. It grows with the traffic: the program
    // keeps none unless it writes a record; a watcher is told of each event either way.
    bool record = true;
};

class StandInServer {
public:
    explicit StandInServer(StandInOptions options = {});
    ~StandInServer();
    StandInServer(const StandInServer&) = delete;
    StandInServer& operator=(const StandInServer&) = delete;

    // Binds and starts serving; the reason tells why it could not.
    HRESULT Start(std::string* reason = nullptr);
    // Closes every connection and stops; the record and the devices stay readable.
    void Stop();
    std::uint16_t Port() const noexcept { return m_Port; }
    server_link::ServerKind Kind() const noexcept { return m_Options.kind; }

    // Devices and faults, before or while serving. On the manager the channel is the unit's
    // index (its unit sits at module 0, slot 7, address 1).
    void AddLiftUnit(const DeviceKey& key, const LiftUnitConfig& config);
    void AddLinkController(const DeviceKey& key, const LinkControllerConfig& config);
    void AddDeviceFault(const DeviceFault& fault);
    void AddCallFault(const CallFault& fault);
    // A lift control station (peers/sim_station.h).
    void AddStation(const DeviceKey& key, const StationConfig& config);
    bool FindStation(const DeviceKey& key, SimStation& out) const;
    // A lift unit as the lift monitor polls it (peers/sim_monitor_unit.h).
    void AddMonitorUnit(const DeviceKey& key, const MonitorUnitConfig& config);
    bool FindMonitorUnit(const DeviceKey& key, SimMonitorUnit& out) const;

    const CallRecord& Record() const noexcept { return m_Record; }
    // Told of each recorded event as it happens (see CallRecord::SetWatcher).
    void WatchRecord(std::function<void(const RecordedEvent&)> watcher) { m_Record.SetWatcher(std::move(watcher)); }
    bool FindLiftUnit(const DeviceKey& key, LiftUnitConfig& out) const;
    bool FindLinkController(const DeviceKey& key, LinkControllerConfig& out) const;
    int Restarts(const DeviceKey& key) const;

    // A frame from the line, unasked, to every connection with an advised sink.
    void InjectFrame(std::int32_t channel, std::vector<std::uint8_t> frame);
    void InjectNotify(std::int32_t value);
    // The frame to every connection with an advised sink, first after its offset, then once
    // a period until the server stops.
    void AddPeriodicFrame(const PeriodicFrame& push);
    // Closes every open connection now (the clients see the link drop).
    void DropConnections();
    std::size_t OpenConnections() const;

    // The devices' memories as text lines: "image lift 5:1:2:3 nvram=\"41 03 ...\"".
    std::string ImagesText() const;
    // The record followed by the images, to a file.
    bool WriteRecord(const std::string& path, std::string& reason) const;

private:
    struct Session;
    struct Scheduled {
        platform::SteadyTime due;
        std::uint64_t order;
        std::shared_ptr<Session> session; // null: a periodic frame, to every session
        bool isReturn;
        platform::Duration period{};           // a periodic frame's
        std::vector<std::uint8_t> message;     // a Return
        std::uint32_t advised = 0;             // the cookie this Return of Advise opens
        server_link::CallbackRequest callback; // else, sent to each advised cookie (cookie ignored)
        bool operator>(const Scheduled& other) const
        {
            return due != other.due ? due > other.due : order > other.order;
        }
    };

    void AcceptLoop();
    void SessionLoop(const std::shared_ptr<Session>& session);
    bool Handshake(const std::shared_ptr<Session>& session, const server_link::SplitResult& message);
    void HandleCall(const std::shared_ptr<Session>& session, std::uint32_t id, const server_link::CallRequest& call);
    // The fault that acts on this call, if any (counting it); m_Mutex held.
    const CallFault* CallFaultFor(server_link::Method method);
    void Schedule(Scheduled item, platform::Duration delay);
    // Registers an advised cookie once the Return of its Advise has gone out.
    void Advised(Session& session, std::uint32_t cookie, const server_link::Guid& sinkInterface);
    // A callback to every advised sink of the session, after `delay`.
    void ScheduleCallback(const std::shared_ptr<Session>& session, server_link::CallbackRequest callback,
                          platform::Duration delay);
    // The callback now, to every connection.
    void CallbackToAll(const server_link::CallbackRequest& callback);
    void SchedulerLoop();
    void Deliver(const Scheduled& item);
    bool Write(Session& session, const std::vector<std::uint8_t>& bytes);
    void CloseSession(Session& session);
    // An event of this server on the session's connection.
    RecordedEvent SessionEvent(EventKind kind, const Session& session) const;
    void ReapFinished();

    const StandInOptions m_Options;
    platform::Clock& m_Clock;
    std::uint16_t m_Port = 0;
    server_link::UniqueFd m_Listen;
    server_link::Wakeup m_StopAccept;
    std::thread m_Acceptor;
    bool m_Started = false;

    mutable std::mutex m_Mutex; // devices, faults, sessions and their sinks
    SimBus m_Bus;
    struct ActiveCallFault {
        CallFault fault;
        int seen = 0;
    };
    std::vector<ActiveCallFault> m_CallFaults;
    std::vector<std::shared_ptr<Session>> m_Sessions;
    int m_NextSession = 0;
    std::uint32_t m_NextCookie = 0;

    std::mutex m_SchedMutex;
    std::condition_variable m_SchedChanged;
    std::priority_queue<Scheduled, std::vector<Scheduled>, std::greater<Scheduled>> m_Due;
    std::uint64_t m_NextOrder = 0;
    bool m_Stopping = false;
    std::thread m_Scheduler;

    CallRecord m_Record;
};

} // namespace peers

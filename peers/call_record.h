#pragma once

// The stand-in servers' record of everything a client did and what the devices answered, in
// order. Tests read it in-process; the programs write it as text on exit:
//   <seq> <event> conn=<n> key=value ...
// with method=, channel=, kind=, frame="00 09 3F", tag="SOLLIX", result=0x80004005, note="...".

#include "core/link/server_wire.h"
#include "peers/sim_devices.h"
#include "platform/hresult.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace peers {

enum class EventKind {
    Connected,    // a client connected
    Handshake,    // its Hello and the answer
    Call,         // a method call and its result
    Callback,     // a sink call the server made
    Device,       // what a device did with a request pack
    Disconnected, // the connection ended
};
const char* EventKindName(EventKind kind);

struct RecordedEvent {
    std::uint64_t seq = 0;
    EventKind kind = EventKind::Call;
    int connection = 0;
    server_link::ServerKind server = server_link::ServerKind::Line;
    server_link::CallRequest call; // Call: the request; Callback: method SendPack's fields reused
    std::string name;              // method, sink method or request kind
    HRESULT result = S_OK;         // Call, Handshake
    bool answered = true;          // Call: whether a Return went out
    std::string note;              // fault applied, device outcome, refusal reason
    DeviceKey device;              // Device
    int at = -1;                   // Device: word, byte or offset
    server_link::Guid classId;     // Handshake
    server_link::Guid interfaceId; // Handshake
    std::int32_t value = 0;        // Callback Notify value; Advise cookie

    // One line of the text record (without the line end).
    std::string ToText() const;
};

class CallRecord {
public:
    // Told of each event as it is added, in order, with its number set (under the record's
    // lock: it must not call back into the record).
    void SetWatcher(std::function<void(const RecordedEvent&)> watcher);
    // False: an event added is numbered and shown to the watcher, and not kept.
    void Keep(bool keep);
    void Add(RecordedEvent event);
    std::vector<RecordedEvent> Events() const;
    // The calls of one method, in order.
    std::vector<RecordedEvent> Calls(server_link::Method method) const;
    std::size_t Count(EventKind kind) const;
    std::string ToText() const;
    void Clear();

private:
    mutable std::mutex m_Mutex;
    std::uint64_t m_Next = 1;
    bool m_Keep = true;
    std::vector<RecordedEvent> m_Events;
    std::function<void(const RecordedEvent&)> m_Watcher;
};

// "0x80004005"
std::string HresultHex(HRESULT hr);

} // namespace peers

#include "peers/call_record.h"

#include <cstdio>

namespace peers {

using server_link::HexBytes;
using server_link::Method;

namespace {

std::string Quoted(const std::string& text)
{
    std::string q = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            q.push_back('\\');
        q.push_back(c);
    }
    q.push_back('"');
    return q;
}

} // namespace

std::string HresultHex(HRESULT hr)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
    return text;
}

const char* EventKindName(EventKind kind)
{
    switch (kind) {
    case EventKind::Connected:
        return "connected";
    case EventKind::Handshake:
        return "handshake";
    case EventKind::Call:
        return "call";
    case EventKind::Callback:
        return "callback";
    case EventKind::Device:
        return "device";
    case EventKind::Disconnected:
        return "disconnected";
    }
    return "event";
}

std::string RecordedEvent::ToText() const
{
    std::string t = std::to_string(seq) + " " + EventKindName(kind);
    if (kind != EventKind::Device)
        t += " conn=" + std::to_string(connection);
    switch (kind) {
    case EventKind::Connected:
    case EventKind::Disconnected:
        break;
    case EventKind::Handshake:
        t += " class=" + classId.ToString() + " interface=" + interfaceId.ToString() + " result=" + HresultHex(result);
        break;
    case EventKind::Call:
        t += " method=" + name;
        switch (call.method) {
        case Method::Connect:
            t += " tag=" + Quoted(call.tag);
            break;
        case Method::Advise:
            t += " sink=" + call.sinkInterface.ToString() + " cookie=" + std::to_string(value);
            break;
        case Method::Unadvise:
            t += " cookie=" + std::to_string(call.cookie);
            break;
        case Method::ConnectGGS:
        case Method::DisconnectGGS:
            t += " channel=" + std::to_string(call.channel);
            if (server == server_link::ServerKind::Line)
                t += " module=" + std::to_string(call.module) + " slot=" + std::to_string(call.slot) +
                    " address=" + std::to_string(call.address);
            if (call.method == Method::ConnectGGS)
                t += " mode=" + std::to_string(call.mode);
            break;
        case Method::SendPack:
        case Method::SendPackNoIdent:
        case Method::SendPackDirect:
        case Method::SendPackDirectNoIdent:
            t += " channel=" + std::to_string(call.channel) + " kind=" + std::to_string(call.kind) +
                " frame=" + Quoted(HexBytes(call.frame));
            break;
        case Method::Unused1:
        case Method::Unused2:
        case Method::Unused3:
        case Method::Unused4:
            break;
        }
        t += " result=" + (answered ? HresultHex(result) : std::string("none"));
        break;
    case EventKind::Callback:
        t += " method=" + name;
        if (name == "Notify")
            t += " value=" + std::to_string(value);
        else
            t += " channel=" + std::to_string(call.channel) + " frame=" + Quoted(HexBytes(call.frame));
        break;
    case EventKind::Device:
        t += " device=" + device.ToString() + " request=" + name;
        if (at >= 0)
            t += " at=" + std::to_string(at);
        break;
    }
    if (!note.empty())
        t += " note=" + Quoted(note);
    return t;
}

void CallRecord::SetWatcher(std::function<void(const RecordedEvent&)> watcher)
{
    std::lock_guard lock(m_Mutex);
    m_Watcher = std::move(watcher);
}

void CallRecord::Keep(bool keep)
{
    std::lock_guard lock(m_Mutex);
    m_Keep = keep;
}

void CallRecord::Add(RecordedEvent event)
{
    std::lock_guard lock(m_Mutex);
    event.seq = m_Next++;
    if (m_Watcher)
        m_Watcher(event);
    if (m_Keep)
        m_Events.push_back(std::move(event));
}

std::vector<RecordedEvent> CallRecord::Events() const
{
    std::lock_guard lock(m_Mutex);
    return m_Events;
}

std::vector<RecordedEvent> CallRecord::Calls(Method method) const
{
    std::lock_guard lock(m_Mutex);
    std::vector<RecordedEvent> calls;
    for (const RecordedEvent& e : m_Events)
        if (e.kind == EventKind::Call && e.call.method == method)
            calls.push_back(e);
    return calls;
}

std::size_t CallRecord::Count(EventKind kind) const
{
    std::lock_guard lock(m_Mutex);
    std::size_t n = 0;
    for (const RecordedEvent& e : m_Events)
        n += e.kind == kind ? 1 : 0;
    return n;
}

std::string CallRecord::ToText() const
{
    std::lock_guard lock(m_Mutex);
    std::string text;
    for (const RecordedEvent& e : m_Events)
        text += e.ToText() + "\n";
    return text;
}

void CallRecord::Clear()
{
    std::lock_guard lock(m_Mutex);
    m_Events.clear();
}

} // namespace peers

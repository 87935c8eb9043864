#include "peers/stand_in_server.h"

#include "peers/sim_monitor_unit.h"
#include "peers/peer_texts.h"
#include "peers/sim_station.h"

#include "core/text/name_table.h"
#include "platform/error_text.h"
#include "platform/file_writer.h"
#include "platform/regular_file.h"

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace peers {

using namespace server_link;

namespace {

// Writes of the server wait at most this long for room (real time: the stand-in's own limit,
// never a subject of the tests).
constexpr auto kWriteLimit = std::chrono::seconds(5);
// Longest frame a line takes from a program: a frame's 63 bytes.
constexpr std::size_t kMaxLineFrame = 63;
constexpr std::int32_t kGgsUpNotice = 1;

const HRESULT kBadVersion = HresultFromErrno(EPROTONOSUPPORT);

constexpr NamedValue<CallFaultAction> kCallActions[] = {
    {CallFaultAction::Fail, "fail"},
    {CallFaultAction::NoReply, "no-reply"},
    {CallFaultAction::LateReply, "late"},
    {CallFaultAction::Drop, "drop"},
};

} // namespace

const char* CallFaultActionName(CallFaultAction action) { return NameOf(kCallActions, action, "fail"); }

bool ParseCallFaultAction(const std::string& name, CallFaultAction& out) { return ValueOf(kCallActions, name, out); }

struct StandInServer::Session {
    int id = 0;
    UniqueFd fd;
    Wakeup wake;
    std::mutex writeMutex;
    std::thread thread;
    std::atomic<bool> finished{false};
    bool welcomed = false;               // m_Mutex
    std::map<std::uint32_t, Guid> sinks; // cookie -> sink interface; m_Mutex
};

StandInServer::StandInServer(StandInOptions options)
    : m_Options(std::move(options)),
      m_Clock(m_Options.clock != nullptr ? *m_Options.clock : platform::SystemClock::Instance())
{
    m_Record.Keep(m_Options.record);
}

StandInServer::~StandInServer() { Stop(); }

HRESULT StandInServer::Start(std::string* reason)
{
    if (m_Started)
        return S_OK;
    std::string why;
    const HRESULT hr = ListenOn(m_Options.bindAddress, m_Options.port, m_Listen, m_Port, why);
    if (FAILED(hr)) {
        if (reason != nullptr)
            *reason = why;
        return hr;
    }
    m_Started = true;
    m_Scheduler = std::thread([this] { SchedulerLoop(); });
    m_Acceptor = std::thread([this] { AcceptLoop(); });
    return S_OK;
}

void StandInServer::Stop()
{
    if (!m_Started)
        return;
    m_Started = false;
    m_StopAccept.Signal();
    if (m_Acceptor.joinable())
        m_Acceptor.join();
    std::vector<std::shared_ptr<Session>> sessions;
    {
        std::lock_guard lock(m_Mutex);
        sessions.swap(m_Sessions);
    }
    for (auto& s : sessions)
        CloseSession(*s);
    for (auto& s : sessions)
        if (s->thread.joinable())
            s->thread.join();
    {
        std::lock_guard lock(m_SchedMutex);
        m_Stopping = true;
        m_SchedChanged.notify_all();
    }
    if (m_Scheduler.joinable())
        m_Scheduler.join();
    m_Listen.Reset();
}

void StandInServer::AddLiftUnit(const DeviceKey& key, const LiftUnitConfig& config)
{
    std::lock_guard lock(m_Mutex);
    m_Bus.AddLiftUnit(key, config);
}

void StandInServer::AddLinkController(const DeviceKey& key, const LinkControllerConfig& config)
{
    std::lock_guard lock(m_Mutex);
    m_Bus.AddLinkController(key, config);
}

void StandInServer::AddDeviceFault(const DeviceFault& fault)
{
    std::lock_guard lock(m_Mutex);
    m_Bus.AddFault(fault);
}

void StandInServer::AddCallFault(const CallFault& fault)
{
    std::lock_guard lock(m_Mutex);
    m_CallFaults.push_back({fault, 0});
}

void StandInServer::AddStation(const DeviceKey& key, const StationConfig& config)
{
    std::lock_guard lock(m_Mutex);
    m_Bus.AddStation(key, config);
}

void StandInServer::AddMonitorUnit(const DeviceKey& key, const MonitorUnitConfig& config)
{
    std::lock_guard lock(m_Mutex);
    m_Bus.AddMonitorUnit(key, config);
}

bool StandInServer::FindMonitorUnit(const DeviceKey& key, SimMonitorUnit& out) const
{
    std::lock_guard lock(m_Mutex);
    return m_Bus.FindMonitorUnit(key, out);
}

bool StandInServer::FindStation(const DeviceKey& key, SimStation& out) const
{
    std::lock_guard lock(m_Mutex);
    return m_Bus.FindStation(key, out);
}

bool StandInServer::FindLiftUnit(const DeviceKey& key, LiftUnitConfig& out) const
{
    std::lock_guard lock(m_Mutex);
    return m_Bus.FindLiftUnit(key, out);
}

bool StandInServer::FindLinkController(const DeviceKey& key, LinkControllerConfig& out) const
{
    std::lock_guard lock(m_Mutex);
    return m_Bus.FindLinkController(key, out);
}

int StandInServer::Restarts(const DeviceKey& key) const
{
    std::lock_guard lock(m_Mutex);
    return m_Bus.Restarts(key);
}

void StandInServer::InjectFrame(std::int32_t channel, std::vector<std::uint8_t> frame)
{
    CallbackRequest callback;
    callback.method = SinkMethod::ReceivePack;
    callback.channel = channel;
    callback.frame = std::move(frame);
    CallbackToAll(callback);
}

void StandInServer::AddPeriodicFrame(const PeriodicFrame& push)
{
    Scheduled item{};
    item.period = push.period;
    item.callback.method = SinkMethod::ReceivePack;
    item.callback.channel = push.channel;
    item.callback.frame = push.frame;
    Schedule(std::move(item), push.offset);
}

void StandInServer::InjectNotify(std::int32_t value)
{
    CallbackRequest callback;
    callback.method = SinkMethod::Notify;
    callback.value = value;
    CallbackToAll(callback);
}

void StandInServer::CallbackToAll(const CallbackRequest& callback)
{
    std::vector<std::shared_ptr<Session>> sessions;
    {
        std::lock_guard lock(m_Mutex);
        sessions = m_Sessions;
    }
    for (auto& s : sessions)
        ScheduleCallback(s, callback, {});
}

void StandInServer::ScheduleCallback(const std::shared_ptr<Session>& session, CallbackRequest callback,
                                     platform::Duration delay)
{
    Scheduled item{};
    item.session = session;
    item.callback = std::move(callback);
    Schedule(std::move(item), delay);
}

void StandInServer::DropConnections()
{
    std::lock_guard lock(m_Mutex);
    for (auto& s : m_Sessions)
        CloseSession(*s);
}

std::size_t StandInServer::OpenConnections() const
{
    std::lock_guard lock(m_Mutex);
    std::size_t n = 0;
    for (const auto& s : m_Sessions)
        n += s->finished ? 0 : 1;
    return n;
}

std::string StandInServer::ImagesText() const
{
    std::lock_guard lock(m_Mutex);
    std::string text;
    for (const DeviceKey& key : m_Bus.LiftUnits()) {
        LiftUnitConfig unit;
        m_Bus.FindLiftUnit(key, unit);
        text += "image lift " + key.ToString() + " nvram=\"" + HexBytes(unit.nvram) + "\"\n";
    }
    for (const DeviceKey& key : m_Bus.LinkControllers()) {
        LinkControllerConfig controller;
        m_Bus.FindLinkController(key, controller);
        text += "image controller " + key.ToString() + " restarts=" + std::to_string(m_Bus.Restarts(key)) +
            " memory=\"" + HexBytes(controller.memory) + "\"\n";
    }
    for (const DeviceKey& key : m_Bus.Stations()) {
        SimStation station{StationConfig{}};
        m_Bus.FindStation(key, station);
        text += "image station " + key.ToString() + " " + station.ImageText() + "\n";
    }
    return text;
}

bool StandInServer::WriteRecord(const std::string& path, std::string& reason) const
{
    // Only a regular file: a named pipe in its place would hold the stand-in's end.
    if (const int error = platform::ReplaceFileContent(path, m_Record.ToText() + ImagesText()); error != 0) {
        reason = FileFailure(FileStep::Write, path, error);
        return false;
    }
    return true;
}

RecordedEvent StandInServer::SessionEvent(EventKind kind, const Session& session) const
{
    RecordedEvent e;
    e.kind = kind;
    e.server = m_Options.kind;
    e.connection = session.id;
    return e;
}

void StandInServer::CloseSession(Session& session)
{
    session.wake.Signal();
    if (session.fd.Valid())
        shutdown(session.fd.Get(), SHUT_RDWR);
}

void StandInServer::ReapFinished()
{
    std::vector<std::shared_ptr<Session>> done;
    {
        std::lock_guard lock(m_Mutex);
        for (auto it = m_Sessions.begin(); it != m_Sessions.end();) {
            if ((*it)->finished) {
                done.push_back(*it);
                it = m_Sessions.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& s : done)
        if (s->thread.joinable())
            s->thread.join();
}

void StandInServer::AcceptLoop()
{
    for (;;) {
        UniqueFd fd;
        int err = 0;
        const AcceptOutcome outcome = AcceptConnection(m_Listen.Get(), m_StopAccept, fd, err);
        if (outcome == AcceptOutcome::Woken)
            return;
        if (outcome == AcceptOutcome::Failed) {
            RecordedEvent e;
            e.kind = EventKind::Disconnected;
            e.note = std::string("accept failed: ") + platform::ErrnoText(err);
            m_Record.Add(e);
            return;
        }
        ReapFinished();
        auto session = std::make_shared<Session>();
        session->fd = std::move(fd);
        {
            std::lock_guard lock(m_Mutex);
            session->id = ++m_NextSession;
            m_Sessions.push_back(session);
        }
        RecordedEvent e = SessionEvent(EventKind::Connected, *session);
        m_Record.Add(e);
        session->thread = std::thread([this, session] { SessionLoop(session); });
    }
}

bool StandInServer::Write(Session& session, const std::vector<std::uint8_t>& bytes)
{
    std::lock_guard lock(session.writeMutex);
    platform::Clock& real = platform::SystemClock::Instance();
    return SUCCEEDED(WriteAll(session.fd.Get(), bytes, real, real.DeadlineAfter(kWriteLimit)));
}

void StandInServer::SessionLoop(const std::shared_ptr<Session>& session)
{
    std::vector<std::uint8_t> buffer;
    std::string why;
    bool open = true;
    while (open) {
        int err = 0;
        const ReadOutcome outcome = ReadSome(session->fd.Get(), session->wake, buffer, err);
        if (outcome == ReadOutcome::Woken) {
            why = "closed by the server";
            break;
        }
        if (outcome == ReadOutcome::Closed) {
            why = "closed by the client";
            break;
        }
        if (outcome == ReadOutcome::Failed) {
            why = std::string("broken: ") + platform::ErrnoText(err);
            break;
        }
        std::size_t offset = 0;
        while (open) {
            const SplitResult r = SplitMessage(std::span(buffer).subspan(offset));
            if (r.status == SplitStatus::NeedMore)
                break;
            if (r.status == SplitStatus::Invalid) {
                why = "malformed message from the client: " + r.reason;
                open = false;
                break;
            }
            offset += r.consumed;
            bool welcomed;
            {
                std::lock_guard lock(m_Mutex);
                welcomed = session->welcomed;
            }
            const auto type = static_cast<MessageType>(r.header.type);
            if (!welcomed) {
                open = Handshake(session, r);
                if (!open)
                    why = "handshake refused";
                continue;
            }
            std::string reason;
            if (type == MessageType::Call) {
                CallRequest call;
                const CallDecode decoded = DecodeCall(r.body, m_Options.kind, call, reason);
                if (decoded == CallDecode::Ok) {
                    HandleCall(session, r.header.id, call);
                    continue;
                }
                const HRESULT hr = decoded == CallDecode::UnknownMethod ? E_NOTIMPL : E_INVALIDARG;
                RecordedEvent e = SessionEvent(EventKind::Call, *session);
                e.name = "undecodable";
                e.result = hr;
                e.note = reason;
                m_Record.Add(e);
                // The method decides which out values follow; a failure carries none.
                Write(*session, EncodeReturn(r.header.id, Method::SendPack, CallReply{hr, 0, 0}));
            } else if (type == MessageType::Ping) {
                Write(*session, EncodePong(r.header.id));
            } else if (type != MessageType::Pong) {
                RecordedEvent e = SessionEvent(EventKind::Call, *session);
                e.name = "unexpected";
                e.answered = false;
                e.note = MessageTypeName(r.header.type) + " from the client dropped";
                m_Record.Add(e);
            }
        }
        buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(offset));
    }
    shutdown(session->fd.Get(), SHUT_RDWR);
    {
        std::lock_guard lock(m_Mutex);
        session->sinks.clear();
    }
    RecordedEvent e = SessionEvent(EventKind::Disconnected, *session);
    e.note = why;
    m_Record.Add(e);
    session->finished = true;
}

bool StandInServer::Handshake(const std::shared_ptr<Session>& session, const SplitResult& message)
{
    RecordedEvent e = SessionEvent(EventKind::Handshake, *session);
    HRESULT result = S_OK;
    HelloBody hello;
    std::string reason;
    if (message.header.type != static_cast<std::uint16_t>(MessageType::Hello) ||
        !DecodeHello(message.body, hello, reason)) {
        result = kBadVersion;
        e.note = message.header.type != static_cast<std::uint16_t>(MessageType::Hello)
            ? MessageTypeName(message.header.type) + " before the Hello"
            : reason;
    } else if (hello.magic != kHelloMagic || hello.version != kProtocolVersion) {
        result = kBadVersion;
        e.note = "not this protocol or another version";
    } else if (hello.classId != ClassOf(m_Options.kind)) {
        result = LINK_E_CLASS_NOT_SERVED;
        e.note = "class not served";
    } else if (hello.interfaceId != InterfaceOf(m_Options.kind)) {
        result = E_NOINTERFACE;
        e.note = "interface not served";
    }
    e.classId = hello.classId;
    e.interfaceId = hello.interfaceId;
    e.result = result;
    m_Record.Add(e);
    const bool sent = Write(*session, EncodeWelcome(WelcomeBody{result, kProtocolVersion}));
    if (SUCCEEDED(result)) {
        std::lock_guard lock(m_Mutex);
        session->welcomed = true;
    }
    return sent && SUCCEEDED(result);
}

const CallFault* StandInServer::CallFaultFor(Method method)
{
    for (ActiveCallFault& f : m_CallFaults) {
        if (f.fault.method != method)
            continue;
        ++f.seen;
        if (f.seen <= f.fault.skip || (f.fault.count >= 0 && f.seen > f.fault.skip + f.fault.count))
            continue;
        return &f.fault;
    }
    return nullptr;
}

void StandInServer::HandleCall(const std::shared_ptr<Session>& session, std::uint32_t id, const CallRequest& call)
{
    RecordedEvent e = SessionEvent(EventKind::Call, *session);
    e.call = call;
    e.name = MethodName(static_cast<std::uint16_t>(call.method), m_Options.kind);
    CallReply reply;
    std::vector<Emission> emissions;
    std::vector<DeviceEvent> deviceEvents;
    platform::Duration replyDelay{};
    bool answer = true;
    bool drop = false;
    bool ggsNotice = false;
    std::uint32_t advised = 0;
    int lineGgsNotice = 0; // 1 up, 2 down: the slot's notice on the line
    {
        std::lock_guard lock(m_Mutex);
        const CallFault* fault = CallFaultFor(call.method);
        bool perform = true;
        if (fault != nullptr) {
            e.note = std::string("fault ") + CallFaultActionName(fault->action);
            switch (fault->action) {
            case CallFaultAction::Fail:
                reply.result = fault->code;
                perform = false;
                break;
            case CallFaultAction::NoReply:
                answer = false;
                perform = false;
                break;
            case CallFaultAction::Drop:
                answer = false;
                perform = false;
                drop = true;
                break;
            case CallFaultAction::LateReply:
                replyDelay = fault->delay;
                break;
            }
        }
        if (perform) {
            switch (call.method) {
            case Method::Advise:
                if (call.sinkInterface == SinkInterfaceOf(m_Options.kind)) {
                    do {
                        ++m_NextCookie;
                    } while (m_NextCookie == 0);
                    // Advised once the Return is out: no callback may name the cookie first.
                    advised = m_NextCookie;
                    reply.cookie = m_NextCookie;
                    e.value = static_cast<std::int32_t>(m_NextCookie);
                } else {
                    reply.result = E_NOINTERFACE;
                }
                break;
            case Method::Unadvise:
                reply.result = session->sinks.erase(call.cookie) > 0 ? S_OK : E_INVALIDARG;
                break;
            case Method::Connect:
                reply.value = session->id;
                break;
            case Method::Unused1:
            case Method::Unused2:
            case Method::Unused3:
            case Method::Unused4:
                reply.result = E_NOTIMPL;
                break;
            case Method::ConnectGGS:
                ggsNotice = m_Options.kind == ServerKind::Manager;
                lineGgsNotice = m_Options.kind == ServerKind::Line ? 1 : 0;
                break;
            case Method::DisconnectGGS:
                lineGgsNotice = m_Options.kind == ServerKind::Line ? 2 : 0;
                break;
            case Method::SendPack:
            case Method::SendPackNoIdent:
            case Method::SendPackDirect:
            case Method::SendPackDirectNoIdent: {
                if (call.frame.size() > kMaxLineFrame || call.frame.empty()) {
                    reply.result = E_INVALIDARG;
                    e.note = "frame of " + std::to_string(call.frame.size()) + " bytes";
                    break;
                }
                CPackFrame frame;
                frame.Load(call.frame, call.kind & 0xFF);
                m_Bus.Process(call.channel, frame, emissions, deviceEvents);
                break;
            }
            }
        }
    }
    e.result = reply.result;
    e.answered = answer;
    m_Record.Add(e);
    for (const DeviceEvent& d : deviceEvents) {
        RecordedEvent de = SessionEvent(EventKind::Device, *session);
        de.device = d.device;
        de.name = RequestKindName(d.request);
        de.at = d.at;
        de.note = d.outcome;
        m_Record.Add(de);
    }
    if (drop) {
        CloseSession(*session);
        return;
    }
    if (answer) {
        const auto bytes = EncodeReturn(id, call.method, reply);
        if (replyDelay == platform::Duration{}) {
            Write(*session, bytes);
            Advised(*session, advised, call.sinkInterface);
        } else {
            Scheduled item{};
            item.session = session;
            item.isReturn = true;
            item.message = bytes;
            item.advised = advised;
            Schedule(std::move(item), replyDelay);
        }
    }
    for (const Emission& emission : emissions) {
        CPackFrame frame;
        frame.Init(emission.pack.m_SrcSlot, emission.pack.m_DstSlot, CPackFrame::kNoKind);
        if (!frame.AddPack(emission.pack)) {
            RecordedEvent refused = SessionEvent(EventKind::Device, *session);
            refused.name = "emission";
            refused.note = "pack refused: " + std::to_string(emission.pack.Length()) + " bytes";
            m_Record.Add(std::move(refused));
            continue;
        }
        CallbackRequest callback;
        callback.method = SinkMethod::ReceivePack;
        callback.channel = call.channel;
        callback.frame.assign(frame.Bytes().begin(), frame.Bytes().end());
        ScheduleCallback(session, std::move(callback), emission.delay);
    }
    if (lineGgsNotice != 0) {
        // Command 31 from the unit's slot to (255, 15): notice kind 1, the value.
        const SextetPair from = PackPair(call.module, call.slot);
        CallbackRequest callback;
        callback.method = SinkMethod::ReceivePack;
        callback.channel = call.channel;
        callback.frame = {static_cast<std::uint8_t>(((call.slot & 0x0F) << 4) | 0x0F),
                          9,
                          from.first,
                          from.second,
                          0x3F,
                          0x3F,
                          0x00,
                          0x1F,
                          0x01,
                          static_cast<std::uint8_t>(lineGgsNotice)};
        ScheduleCallback(session, std::move(callback),
                         lineGgsNotice == 1 ? m_Options.ggsNoticeDelay : platform::Duration{});
    }
    if (ggsNotice) {
        CallbackRequest callback;
        callback.method = SinkMethod::Notify;
        callback.value = kGgsUpNotice;
        ScheduleCallback(session, std::move(callback), {});
    }
}

void StandInServer::Advised(Session& session, std::uint32_t cookie, const server_link::Guid& sinkInterface)
{
    if (cookie == 0)
        return;
    std::lock_guard lock(m_Mutex);
    session.sinks[cookie] = sinkInterface;
}

void StandInServer::Schedule(Scheduled item, platform::Duration delay)
{
    std::lock_guard lock(m_SchedMutex);
    item.due = m_Clock.DeadlineAfter(delay);
    item.order = ++m_NextOrder;
    m_Due.push(std::move(item));
    m_SchedChanged.notify_all();
}

void StandInServer::SchedulerLoop()
{
    std::unique_lock lock(m_SchedMutex);
    for (;;) {
        if (m_Stopping)
            return;
        if (m_Due.empty()) {
            // Nothing due: wait for work without a deadline, so an idle server is not a sleeper
            // of a test's manual clock.
            m_SchedChanged.wait(lock);
            continue;
        }
        const platform::SteadyTime due = m_Due.top().due;
        if (m_Clock.SteadyNow() < due) {
            m_Clock.WaitUntil(m_SchedChanged, lock, due);
            continue;
        }
        Scheduled item = m_Due.top();
        m_Due.pop();
        if (!item.session) {
            // A periodic frame: due again one period after this due time, not after its delivery.
            Scheduled next = item;
            next.due += item.period;
            next.order = ++m_NextOrder;
            m_Due.push(std::move(next));
            lock.unlock();
            CallbackToAll(item.callback);
            lock.lock();
            continue;
        }
        lock.unlock();
        Deliver(item);
        lock.lock();
    }
}

void StandInServer::Deliver(const Scheduled& item)
{
    Session& session = *item.session;
    if (item.isReturn) {
        Write(session, item.message);
        Advised(session, item.advised, SinkInterfaceOf(m_Options.kind));
        return;
    }
    std::vector<std::uint32_t> cookies;
    {
        std::lock_guard lock(m_Mutex);
        for (const auto& [cookie, iid] : session.sinks)
            cookies.push_back(cookie);
    }
    RecordedEvent e = SessionEvent(EventKind::Callback, session);
    e.name = SinkMethodName(static_cast<std::uint16_t>(item.callback.method));
    e.call.channel = item.callback.channel;
    e.call.frame = item.callback.frame;
    e.value = item.callback.value;
    if (cookies.empty())
        e.note = "undelivered: no sink advised";
    bool sent = true;
    for (std::uint32_t cookie : cookies) {
        CallbackRequest c = item.callback;
        c.cookie = cookie;
        std::vector<std::uint8_t> bytes;
        if (EncodeCallback(c, bytes))
            sent = Write(session, bytes) && sent;
    }
    if (!sent)
        e.note = "undelivered: connection gone";
    m_Record.Add(e);
}

} // namespace peers

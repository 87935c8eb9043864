#include "core/link/server_client.h"

#include "platform/error_text.h"

#include "core/link/server_socket.h"
#include "platform/text.h"
#include "platform/watched_thread.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

using namespace server_link;

namespace {

const HRESULT kBadData = HresultFromErrno(EPROTO);
const HRESULT kBadVersion = HresultFromErrno(EPROTONOSUPPORT);

std::optional<std::string> ProcessEnvironment(const char* name)
{
    const char* value = std::getenv(name);
    if (value == nullptr)
        return std::nullopt;
    return std::string(value);
}

// A sink as advised: the typed pointer its interface dispatches to.
struct SinkEntry {
    std::shared_ptr<ICommReceive> line;
    std::shared_ptr<IZORVProReceive> manager;
    bool onReader = false; // never calls the server back: called on the reader itself
};

struct Pending {
    bool ping = false;
    Method method = Method::SendPack;
    SinkEntry adviseSink; // Advise: registered by the reader as soon as the cookie arrives
    bool done = false;
    HRESULT failure = S_OK; // the link's failure; S_OK when the server answered
    CallReply reply;
};

// One TCP connection = one server object. The reader thread owns the receiving side; callers
// write under the write lock and wait for their Return on the clock.
class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(ServerKind interfaceKind, ServerEndpoint endpoint, const Guid& clsid, const Guid& iid,
               const ServerLinkOptions& options)
        : m_Kind(interfaceKind), m_Endpoint(std::move(endpoint)), m_Clsid(clsid), m_Iid(iid),
          m_Clock(options.clock != nullptr ? *options.clock : platform::SystemClock::Instance()),
          m_ConnectTimeout(options.connectTimeout), m_CallTimeout(options.callTimeout), m_Gather(options.gather)
    {
    }

    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    HRESULT Open()
    {
        const platform::SteadyTime deadline = m_Clock.DeadlineAfter(m_ConnectTimeout);
        int error = 0;
        bool started;
        {
            std::lock_guard lock(m_ThreadMutex);
            started = m_Reader.Start([self = shared_from_this(), deadline] { self->ReaderMain(deadline); }, error) &&
                m_Delivery.Start([self = shared_from_this()] { self->DeliveryMain(); }, error);
        }
        if (!started)
            Fail(LINK_E_LOST, std::string("no thread for the connection: ") + platform::ErrnoText(error));
        HRESULT result;
        {
            std::unique_lock lock(m_Mutex);
            while (m_Phase == Phase::Connecting && m_Clock.SteadyNow() < deadline)
                m_Clock.WaitUntil(m_Changed, lock, deadline);
            if (m_Phase == Phase::Connecting)
                FailLocked(LINK_E_TIMEOUT, "no connection and handshake with " + Where() + " within the time limit");
            result = m_Phase == Phase::Open ? S_OK : m_Failure;
        }
        if (FAILED(result))
            Close();
        return result;
    }

    void Close()
    {
        Fail(LINK_E_LOST, "connection closed by the client", true);
        std::lock_guard lock(m_ThreadMutex);
        const platform::SteadyTime deadline = m_Clock.DeadlineAfter(m_CallTimeout);
        EndDelivery(deadline);
        if (!m_Reader.Running())
            return;
        if (m_Reader.IsCurrent()) {
            m_Reader.JoinBy(m_Clock.SteadyNow(), m_Clock);
            return;
        }
        bool leave;
        {
            std::unique_lock state(m_Mutex);
            while (m_ReaderInSink && m_Clock.SteadyNow() < deadline)
                m_Clock.WaitUntil(m_DispatchDone, state, deadline);
            leave = m_Resolving || m_ReaderInSink;
        }
        // A name lookup cannot be interrupted, nor a sink that runs past the limit; the reader
        // holds its own reference and ends by itself once they return.
        m_Reader.JoinBy(leave ? m_Clock.SteadyNow() : platform::SteadyTime::max(), m_Clock);
    }

    HRESULT Call(const CallRequest& request, CallReply& reply, SinkEntry adviseSink = {})
    {
        std::uint32_t id;
        int fd;
        {
            std::lock_guard lock(m_Mutex);
            if (const HRESULT refused = RefusedLocked(); FAILED(refused))
                return refused;
            id = NextIdLocked();
            Pending p;
            p.method = request.method;
            p.adviseSink = std::move(adviseSink);
            AddPendingLocked(id, std::move(p));
            fd = m_Socket.Get();
        }
        std::vector<std::uint8_t> bytes;
        if (!EncodeCall(id, m_Kind, request, bytes)) {
            std::lock_guard lock(m_Mutex);
            m_Pending.erase(id);
            return E_INVALIDARG;
        }
        return Exchange(id, fd, bytes, MethodName(static_cast<std::uint16_t>(request.method), m_Kind), reply);
    }

    HRESULT PingServer()
    {
        std::uint32_t id;
        int fd;
        {
            std::lock_guard lock(m_Mutex);
            if (const HRESULT refused = RefusedLocked(); FAILED(refused))
                return refused;
            id = NextIdLocked();
            Pending p;
            p.ping = true;
            AddPendingLocked(id, std::move(p));
            fd = m_Socket.Get();
        }
        CallReply reply;
        return Exchange(id, fd, EncodePing(id), "Ping", reply);
    }

    HRESULT Advise(const Guid& sinkIid, std::shared_ptr<IServerSink> sink, std::uint32_t* cookie)
    {
        if (cookie == nullptr || sink == nullptr)
            return E_POINTER;
        if (sinkIid != SinkInterfaceOf(m_Kind))
            return E_NOINTERFACE;
        SinkEntry entry;
        if (m_Kind == ServerKind::Line)
            entry.line = std::dynamic_pointer_cast<ICommReceive>(sink);
        else
            entry.manager = std::dynamic_pointer_cast<IZORVProReceive>(sink);
        if (entry.line == nullptr && entry.manager == nullptr)
            return E_NOINTERFACE;
        entry.onReader = !sink->CallsServerBack();
        CallRequest request;
        request.method = Method::Advise;
        request.sinkInterface = sinkIid;
        CallReply reply;
        const HRESULT hr = Call(request, reply, std::move(entry));
        if (SUCCEEDED(hr))
            *cookie = reply.cookie;
        return hr;
    }

    HRESULT Unadvise(const Guid& sinkIid, std::uint32_t cookie)
    {
        if (sinkIid != SinkInterfaceOf(m_Kind))
            return E_NOINTERFACE;
        CallRequest request;
        request.method = Method::Unadvise;
        request.cookie = cookie;
        CallReply reply;
        const HRESULT hr = Call(request, reply);
        // Whatever the server said, this end calls the sink no more; a delivery in progress
        // is waited for within the call limit (not from inside a sink).
        std::unique_lock lock(m_Mutex);
        const bool known = m_Sinks.erase(cookie) > 0;
        const auto self = std::this_thread::get_id();
        if (self != m_DeliveryId && self != m_ReaderId) {
            const platform::SteadyTime deadline = m_Clock.DeadlineAfter(m_CallTimeout);
            while (m_Dispatching == cookie && m_Clock.SteadyNow() < deadline)
                m_Clock.WaitUntil(m_DispatchDone, lock, deadline);
            if (m_Dispatching == cookie) {
                m_Problem = "a sink still runs after the unadvise's time limit";
                return LINK_E_TIMEOUT;
            }
        }
        if (!known && SUCCEEDED(hr))
            return E_INVALIDARG;
        return hr;
    }

    bool IsOpen() const
    {
        std::lock_guard lock(m_Mutex);
        return m_Phase == Phase::Open;
    }

    IServerConnectionInfo::Counters GetCounters() const
    {
        std::lock_guard lock(m_Mutex);
        return m_Counters;
    }

    std::string LastProblem() const
    {
        std::lock_guard lock(m_Mutex);
        return m_Problem;
    }

private:
    enum class Phase { Connecting, Open, Closed };

    std::string Where() const { return m_Endpoint.host + ":" + std::to_string(m_Endpoint.port); }

    // Why a call cannot start now: the link is not open, or the caller is the reader (only the
    // reader could take the answer: a call from inside a sink called there would wait for itself).
    HRESULT RefusedLocked()
    {
        if (m_Phase != Phase::Open)
            return FAILED(m_Failure) ? m_Failure : LINK_E_LOST;
        if (std::this_thread::get_id() == m_ReaderId) {
            m_Problem = "a server method was called from inside a sink";
            return E_UNEXPECTED;
        }
        return S_OK;
    }

    std::uint32_t NextIdLocked()
    {
        do {
            ++m_NextId;
        } while (m_NextId == 0 || m_Pending.count(m_NextId) != 0);
        return m_NextId;
    }

    // A reader pausing to gather is woken to read the answer.
    void AddPendingLocked(std::uint32_t id, Pending p)
    {
        m_Pending.emplace(id, std::move(p));
        if (m_Pausing) {
            m_Pausing = false;
            m_CallMade.Signal();
        }
    }

    HRESULT Exchange(std::uint32_t id, int fd, const std::vector<std::uint8_t>& bytes, const std::string& what,
                     CallReply& reply)
    {
        const platform::SteadyTime deadline = m_Clock.DeadlineAfter(m_CallTimeout);
        HRESULT written;
        {
            std::lock_guard writing(m_WriteMutex);
            written = WriteAll(fd, bytes, m_Clock, deadline);
        }
        if (FAILED(written)) {
            // Part of a message may be out: the stream is no longer in step.
            Fail(written, "cannot send " + what + " to " + Where());
            std::lock_guard lock(m_Mutex);
            m_Pending.erase(id);
            return written;
        }
        std::unique_lock lock(m_Mutex);
        auto it = m_Pending.find(id);
        while (!it->second.done && m_Clock.SteadyNow() < deadline)
            m_Clock.WaitUntil(m_Changed, lock, deadline);
        const Pending p = std::move(it->second);
        m_Pending.erase(it);
        if (!p.done) {
            m_Problem = "no answer to " + what + " from " + Where() + " within the time limit";
            return LINK_E_TIMEOUT;
        }
        if (FAILED(p.failure))
            return p.failure;
        reply = p.reply;
        return p.ping ? S_OK : p.reply.result;
    }

    void Fail(HRESULT hr, const std::string& reason, bool byClient = false)
    {
        std::lock_guard lock(m_Mutex);
        FailLocked(hr, reason, byClient);
    }

    void FailLocked(HRESULT hr, const std::string& reason, bool byClient = false)
    {
        if (m_Phase == Phase::Closed)
            return;
        m_Phase = Phase::Closed;
        m_Lost = !byClient;
        m_Failure = hr;
        m_Problem = reason;
        for (auto& [id, p] : m_Pending) {
            if (!p.done) {
                p.done = true;
                p.failure = hr;
            }
        }
        m_Wake.Signal();
        if (m_Socket.Valid())
            shutdown(m_Socket.Get(), SHUT_RDWR);
        m_Changed.notify_all();
        m_DeliveryChanged.notify_all();
    }

    void ReaderMain(platform::SteadyTime deadline)
    {
        {
            std::lock_guard lock(m_Mutex);
            m_ReaderId = std::this_thread::get_id();
            m_Resolving = !ResolvesWithoutLookup(m_Endpoint.host);
        }
        std::vector<SocketAddress> addresses;
        std::string reason;
        HRESULT hr = ResolveAddresses(m_Endpoint.host, m_Endpoint.port, addresses, reason);
        {
            std::lock_guard lock(m_Mutex);
            m_Resolving = false;
            if (m_Phase == Phase::Closed)
                return;
        }
        if (FAILED(hr)) {
            Fail(hr, reason);
            return;
        }
        UniqueFd socket;
        for (const SocketAddress& address : addresses) {
            hr = ConnectSocket(address, m_Wake, socket, reason);
            if (SUCCEEDED(hr) || hr == E_ABORT)
                break;
        }
        if (hr == E_ABORT)
            return; // closed meanwhile
        if (FAILED(hr)) {
            Fail(hr, "cannot connect to " + Where() + ": " + reason);
            return;
        }
        int fd;
        {
            std::lock_guard lock(m_Mutex);
            if (m_Phase == Phase::Closed)
                return;
            m_Socket = std::move(socket);
            fd = m_Socket.Get();
        }
        HelloBody hello;
        hello.classId = m_Clsid;
        hello.interfaceId = m_Iid;
        {
            std::lock_guard writing(m_WriteMutex);
            hr = WriteAll(fd, EncodeHello(hello), m_Clock, deadline);
        }
        if (FAILED(hr)) {
            Fail(hr, "cannot send the handshake to " + Where());
            return;
        }
        ReadLoop(fd);
    }

    void ReadLoop(int fd)
    {
        std::vector<std::uint8_t> buffer;
        // None until the first read of callbacks after connecting: that read never starts a pause.
        std::optional<platform::SteadyTime> lastRead;
        bool gathering = false;
        for (;;) {
            int err = 0;
            switch (ReadSome(fd, m_Wake, buffer, err)) {
            case ReadOutcome::Woken:
                return;
            case ReadOutcome::Closed:
                Fail(LINK_E_LOST, Where() + " closed the connection");
                return;
            case ReadOutcome::Failed:
                Fail(LINK_E_LOST, "connection to " + Where() + " broken: " + platform::ErrnoText(err));
                return;
            case ReadOutcome::Data:
                break;
            }
            std::size_t offset = 0;
            bool callbacks = false;
            for (;;) {
                const SplitResult r = SplitMessage(std::span(buffer).subspan(offset));
                if (r.status == SplitStatus::NeedMore)
                    break;
                if (r.status == SplitStatus::Invalid) {
                    Fail(kBadData, "malformed message from " + Where() + ": " + r.reason);
                    return;
                }
                callbacks = callbacks || static_cast<MessageType>(r.header.type) == MessageType::Callback;
                if (!Handle(r))
                    return;
                offset += r.consumed;
            }
            buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(offset));
            // Answers to this client's own calls have nothing to gather: each wakes its caller
            // anyway, and a pause after it would cost the reader a wake-up of its own.
            if (m_Gather.count() > 0 && callbacks) {
                const platform::SteadyTime now = m_Clock.SteadyNow();
                gathering = gathering || (lastRead && now - *lastRead < m_Gather);
                lastRead = now;
                if (gathering && !PauseToGather(fd, gathering))
                    return;
            }
        }
    }

    // Waits out one gather interval without reading, unless a call waits for its answer or
    // more is waiting to be read already (one read takes a bounded chunk); a call made
    // meanwhile ends the pause. Gathering goes on while each interval finds something to
    // read. False once woken to close.
    bool PauseToGather(int fd, bool& gathering)
    {
        const auto readable = [fd] {
            pollfd socket{fd, POLLIN, 0};
            return poll(&socket, 1, 0) > 0;
        };
        if (readable())
            return true;
        {
            std::lock_guard lock(m_Mutex);
            const bool answerDue =
                std::any_of(m_Pending.begin(), m_Pending.end(), [](const auto& call) { return !call.second.done; });
            if (answerDue) {
                gathering = false;
                return true;
            }
            m_Pausing = true;
        }
        const auto interval = static_cast<int>(
            std::min<std::chrono::milliseconds::rep>(m_Gather.count(), std::numeric_limits<int>::max()));
        const SignalOutcome outcome = WaitForSignal(m_CallMade, m_Wake, interval);
        if (outcome == SignalOutcome::Woken)
            return false;
        {
            std::lock_guard lock(m_Mutex);
            m_Pausing = false;
            m_CallMade.Clear();
        }
        if (outcome != SignalOutcome::Signalled)
            gathering = readable();
        return true;
    }

    // False when the connection has closed.
    bool Handle(const SplitResult& message)
    {
        const auto type = static_cast<MessageType>(message.header.type);
        std::string reason;
        {
            std::lock_guard lock(m_Mutex);
            if (m_Phase == Phase::Closed)
                return false;
            if (m_Phase == Phase::Connecting)
                return Welcome(message, type);
        }
        switch (type) {
        case MessageType::Return:
            Returned(message);
            return true;
        case MessageType::Callback:
            Callback(message);
            return true;
        case MessageType::Ping: {
            if (!DecodeEmpty(message.body, reason)) {
                Dropped("bad Ping: " + reason);
                return true;
            }
            HRESULT hr;
            {
                std::lock_guard writing(m_WriteMutex);
                hr = WriteAll(SocketFd(), EncodePong(message.header.id), m_Clock, m_Clock.DeadlineAfter(m_CallTimeout));
            }
            if (FAILED(hr)) {
                Fail(hr, "cannot answer a Ping of " + Where());
                return false;
            }
            return true;
        }
        case MessageType::Pong: {
            {
                std::lock_guard lock(m_Mutex);
                auto it = m_Pending.find(message.header.id);
                if (it == m_Pending.end() || !it->second.ping || it->second.done) {
                    ++m_Counters.droppedReplies;
                    m_Problem = "Pong " + std::to_string(message.header.id) + " answers no Ping";
                    return true;
                }
                it->second.done = true;
            }
            m_Changed.notify_all();
            return true;
        }
        case MessageType::Hello:
        case MessageType::Welcome:
        case MessageType::Call:
            break;
        }
        Dropped("unexpected " + MessageTypeName(message.header.type) + " message");
        return true;
    }

    int SocketFd()
    {
        std::lock_guard lock(m_Mutex);
        return m_Socket.Get();
    }

    // The first message from the server (m_Mutex held).
    bool Welcome(const SplitResult& message, MessageType type)
    {
        std::string reason;
        WelcomeBody welcome;
        if (type != MessageType::Welcome) {
            FailLocked(kBadData, Where() + " sent " + MessageTypeName(message.header.type) + " before its Welcome");
            return false;
        }
        if (!DecodeWelcome(message.body, welcome, reason)) {
            FailLocked(kBadData, "malformed Welcome from " + Where() + ": " + reason);
            return false;
        }
        if (FAILED(welcome.result)) {
            FailLocked(welcome.result, Where() + " refused " + m_Clsid.ToString() + " / " + m_Iid.ToString());
            return false;
        }
        if (welcome.version != kProtocolVersion) {
            FailLocked(kBadVersion, Where() + " speaks protocol version " + std::to_string(welcome.version));
            return false;
        }
        m_Phase = Phase::Open;
        m_Changed.notify_all();
        return true;
    }

    // The caller is woken after the lock is let go: it does not wake only to wait for it.
    void Returned(const SplitResult& message)
    {
        if (TakeReturn(message))
            m_Changed.notify_all();
    }

    // Hands the Return to its call; true when a waiting call is done.
    bool TakeReturn(const SplitResult& message)
    {
        std::lock_guard lock(m_Mutex);
        auto it = m_Pending.find(message.header.id);
        if (it == m_Pending.end() || it->second.ping || it->second.done) {
            ++m_Counters.droppedReplies;
            m_Problem = "Return " + std::to_string(message.header.id) + " answers no waiting call";
            return false;
        }
        Pending& p = it->second;
        std::string reason;
        CallReply reply;
        if (!DecodeReturn(message.body, p.method, reply, reason)) {
            ++m_Counters.droppedMessages;
            m_Problem = "malformed Return from " + Where() + ": " + reason;
            p.failure = kBadData;
        } else if (p.method == Method::Advise && SUCCEEDED(reply.result) && reply.cookie == 0) {
            m_Problem = Where() + " gave the advise cookie 0";
            p.failure = kBadData;
        } else {
            p.reply = reply;
            if (p.method == Method::Advise && SUCCEEDED(reply.result))
                m_Sinks[reply.cookie] = p.adviseSink;
        }
        p.done = true;
        return true;
    }

    // The reader queues the callback for the delivery thread, in arrival order; a sink that
    // never calls the server back it calls itself when nothing waits for delivery before it.
    void Callback(const SplitResult& message)
    {
        std::string reason;
        CallbackRequest callback;
        if (!DecodeCallback(message.body, callback, reason)) {
            Dropped("malformed Callback: " + reason);
            return;
        }
        std::unique_lock lock(m_Mutex);
        auto it = m_Sinks.find(callback.cookie);
        if (it == m_Sinks.end()) {
            ++m_Counters.droppedCallbacks;
            m_Problem = "Callback for cookie " + std::to_string(callback.cookie) + ", which is not advised";
            return;
        }
        if (!it->second.onReader || !m_Deliveries.empty() || m_Dispatching != 0) {
            const bool wasEmpty = m_Deliveries.empty();
            m_Deliveries.push_back(std::move(callback));
            lock.unlock();
            if (wasEmpty)
                m_DeliveryChanged.notify_one();
            return;
        }
        const SinkEntry sink = it->second;
        m_Dispatching = callback.cookie;
        m_ReaderInSink = true;
        lock.unlock();
        Deliver(sink, callback);
        lock.lock();
        m_Dispatching = 0;
        m_ReaderInSink = false;
        m_DispatchDone.notify_all();
    }

    // Delivers the queued callbacks until the connection has closed and the queue is empty.
    void DeliveryMain()
    {
        std::unique_lock lock(m_Mutex);
        m_DeliveryId = std::this_thread::get_id();
        for (;;) {
            m_DeliveryChanged.wait(lock,
                                   [&] { return !m_Deliveries.empty() || m_Phase == Phase::Closed || m_EndDelivery; });
            if (m_Deliveries.empty() || m_EndDelivery)
                break;
            CallbackRequest callback = std::move(m_Deliveries.front());
            m_Deliveries.pop_front();
            auto it = m_Sinks.find(callback.cookie);
            if (it == m_Sinks.end())
                continue; // unadvised meanwhile
            const SinkEntry sink = it->second;
            m_Dispatching = callback.cookie;
            lock.unlock();
            Deliver(sink, callback);
            lock.lock();
            m_Dispatching = 0;
            m_DispatchDone.notify_all();
        }
        if (m_Lost && !m_EndDelivery) {
            std::vector<SinkEntry> sinks;
            for (const auto& [cookie, sink] : m_Sinks)
                sinks.push_back(sink);
            lock.unlock();
            for (const SinkEntry& sink : sinks) {
                if (sink.line)
                    sink.line->ConnectionLost();
                else
                    sink.manager->ConnectionLost();
            }
            lock.lock();
        }
        m_DispatchDone.notify_all();
    }

    // After a close: what has arrived is still delivered, within the call limit; a sink that
    // runs longer is left to finish on its own.
    void EndDelivery(platform::SteadyTime deadline)
    {
        if (m_Delivery.IsCurrent()) {
            m_Delivery.JoinBy(deadline, m_Clock); // leaves it: a sink of its own closed the link
            return;
        }
        if (m_Delivery.JoinBy(deadline, m_Clock))
            return;
        std::lock_guard lock(m_Mutex);
        m_EndDelivery = true;
        m_DeliveryChanged.notify_all();
    }

    static void Deliver(const SinkEntry& sink, const CallbackRequest& callback)
    {
        const auto length = static_cast<std::int32_t>(callback.frame.size());
        if (callback.method == SinkMethod::ReceivePack) {
            if (sink.line)
                sink.line->ReceivePack(callback.channel, length, callback.frame.data());
            else
                sink.manager->ReceivePack(callback.channel, length, callback.frame.data());
        } else if (sink.line) {
            sink.line->Notify(callback.value);
        } else {
            sink.manager->Notify(callback.value);
        }
    }

    void Dropped(const std::string& reason)
    {
        std::lock_guard lock(m_Mutex);
        ++m_Counters.droppedMessages;
        m_Problem = reason + " from " + Where();
    }

    const ServerKind m_Kind;
    const ServerEndpoint m_Endpoint;
    const Guid m_Clsid;
    const Guid m_Iid;
    platform::Clock& m_Clock;
    const platform::Duration m_ConnectTimeout;
    const platform::Duration m_CallTimeout;
    const std::chrono::milliseconds m_Gather;

    Wakeup m_Wake;
    Wakeup m_CallMade;       // a call was made while the reader paused (m_Pausing, under m_Mutex)
    std::mutex m_WriteMutex; // one message at a time on the socket
    std::mutex m_ThreadMutex;
    platform::WatchedThread m_Reader;
    platform::WatchedThread m_Delivery;

    mutable std::mutex m_Mutex;
    std::condition_variable m_Changed;
    std::condition_variable m_DispatchDone;
    Phase m_Phase = Phase::Connecting;
    bool m_Lost = false; // closed, and not by the client
    HRESULT m_Failure = S_OK;
    std::string m_Problem;
    bool m_Resolving = false;
    std::thread::id m_ReaderId;
    UniqueFd m_Socket;
    std::uint32_t m_NextId = 0;
    std::map<std::uint32_t, Pending> m_Pending;
    bool m_Pausing = false;
    std::map<std::uint32_t, SinkEntry> m_Sinks;
    std::uint32_t m_Dispatching = 0; // the cookie whose sink runs now, on either thread
    bool m_ReaderInSink = false;
    std::deque<CallbackRequest> m_Deliveries;
    std::condition_variable m_DeliveryChanged;
    std::thread::id m_DeliveryId;
    bool m_EndDelivery = false;
    IServerConnectionInfo::Counters m_Counters;
};

HRESULT CheckedFrame(std::int32_t length, const std::uint8_t* bytes, std::vector<std::uint8_t>& frame)
{
    if (length < 0 || static_cast<std::size_t>(length) > kMaxFrameBytes)
        return E_INVALIDARG;
    if (length > 0 && bytes == nullptr)
        return E_POINTER;
    frame.assign(bytes, bytes + length);
    return S_OK;
}

// What both proxies share: the connection and its diagnostics.
class ProxyBase : public IServerConnectionInfo {
public:
    explicit ProxyBase(std::shared_ptr<Connection> connection) : m_Connection(std::move(connection)) { }
    ~ProxyBase() override { m_Connection->Close(); }

    bool IsOpen() const override { return m_Connection->IsOpen(); }
    Counters GetCounters() const override { return m_Connection->GetCounters(); }
    std::string LastProblem() const override { return m_Connection->LastProblem(); }
    HRESULT Ping() override { return m_Connection->PingServer(); }
    void Close() override { m_Connection->Close(); }

protected:
    HRESULT Simple(Method method)
    {
        CallRequest request;
        request.method = method;
        CallReply reply;
        return m_Connection->Call(request, reply);
    }

    HRESULT Send(Method method, std::int32_t channel, std::int32_t kind, std::int32_t length, const std::uint8_t* bytes)
    {
        CallRequest request;
        request.method = method;
        request.channel = channel;
        request.kind = kind;
        if (const HRESULT hr = CheckedFrame(length, bytes, request.frame); FAILED(hr))
            return hr;
        CallReply reply;
        return m_Connection->Call(request, reply);
    }

    HRESULT Register(const std::string& tag, std::int32_t* value)
    {
        if (tag.size() > kMaxTagBytes)
            return E_INVALIDARG;
        CallRequest request;
        request.method = Method::Connect;
        request.tag = tag;
        CallReply reply;
        const HRESULT hr = m_Connection->Call(request, reply);
        if (SUCCEEDED(hr) && value != nullptr)
            *value = reply.value;
        return hr;
    }

    HRESULT Ggs(Method method, std::int32_t channel, std::int32_t module, std::int32_t slot, std::int32_t address,
                std::int32_t mode)
    {
        CallRequest request;
        request.method = method;
        request.channel = channel;
        request.module = module;
        request.slot = slot;
        request.address = address;
        request.mode = mode;
        CallReply reply;
        return m_Connection->Call(request, reply);
    }

    std::shared_ptr<Connection> m_Connection;
};

// The methods both interfaces have: the connection point and the four unused ones.
template <class Interface> class SendProxy : public Interface, public ProxyBase {
public:
    using ProxyBase::ProxyBase;

    HRESULT Advise(const Guid& sinkIid, std::shared_ptr<IServerSink> sink, std::uint32_t* cookie) override
    {
        return m_Connection->Advise(sinkIid, std::move(sink), cookie);
    }
    HRESULT Unadvise(const Guid& sinkIid, std::uint32_t cookie) override
    {
        return m_Connection->Unadvise(sinkIid, cookie);
    }
    HRESULT Unused1() override { return Simple(Method::Unused1); }
    HRESULT Unused2() override { return Simple(Method::Unused2); }
    HRESULT Unused3() override { return Simple(Method::Unused3); }
    HRESULT Unused4() override { return Simple(Method::Unused4); }
};

class CommSendProxy final : public SendProxy<ICommSend> {
public:
    using SendProxy::SendProxy;

    HRESULT Connect(const std::string& programTag, std::int32_t* value) override
    {
        if (value == nullptr)
            return E_POINTER;
        return Register(programTag, value);
    }
    HRESULT ConnectGGS(std::int32_t channel, std::int32_t module, std::int32_t slot, std::int32_t address,
                       std::int32_t mode) override
    {
        return Ggs(Method::ConnectGGS, channel, module, slot, address, mode);
    }
    HRESULT DisconnectGGS(std::int32_t channel, std::int32_t module, std::int32_t slot, std::int32_t address) override
    {
        return Ggs(Method::DisconnectGGS, channel, module, slot, address, 0);
    }
    HRESULT SendPack(std::int32_t channel, std::int32_t kind, std::int32_t length, const std::uint8_t* bytes) override
    {
        return Send(Method::SendPack, channel, kind, length, bytes);
    }
    HRESULT SendPackNoIdent(std::int32_t channel, std::int32_t kind, std::int32_t length,
                            const std::uint8_t* bytes) override
    {
        return Send(Method::SendPackNoIdent, channel, kind, length, bytes);
    }
    HRESULT SendPackDirect(std::int32_t channel, std::int32_t kind, std::int32_t length,
                           const std::uint8_t* bytes) override
    {
        return Send(Method::SendPackDirect, channel, kind, length, bytes);
    }
    HRESULT SendPackDirectNoIdent(std::int32_t channel, std::int32_t kind, std::int32_t length,
                                  const std::uint8_t* bytes) override
    {
        return Send(Method::SendPackDirectNoIdent, channel, kind, length, bytes);
    }
};

class ProSendProxy final : public SendProxy<IPROSend> {
public:
    using SendProxy::SendProxy;

    HRESULT Application(const std::string& programTag) override { return Register(programTag, nullptr); }
    HRESULT ConnectGGS(std::int32_t index, std::int32_t mode) override
    {
        return Ggs(Method::ConnectGGS, index, 0, 0, 0, mode);
    }
    HRESULT DisconnectGGS(std::int32_t index) override { return Ggs(Method::DisconnectGGS, index, 0, 0, 0, 0); }
    HRESULT SendPack(std::int32_t index, std::int32_t kind, std::int32_t length, const std::uint8_t* bytes) override
    {
        return Send(Method::SendPack, index, kind, length, bytes);
    }
};

bool ParsePort(const std::string& text, std::uint16_t& port)
{
    const auto value = platform::ParseNumber<unsigned>(text, 1, 65535);
    if (!value)
        return false;
    port = static_cast<std::uint16_t>(*value);
    return true;
}

} // namespace

bool ResolveServerEndpoint(ServerKind kind, const std::string& computer, const ServerLinkOptions& options,
                           ServerEndpoint& out, std::string& reason)
{
    // The blanks of a typed or pasted name; the tools' -c value comes trimmed already.
    const std::string host(platform::Trim(computer, " \t\r\n"));
    if (host.size() + 1 > kMaxComputerName) {
        reason = "computer name of " + std::to_string(host.size()) + " characters is too long (at most " +
            std::to_string(kMaxComputerName - 1) + ")";
        return false;
    }
    const bool line = kind == ServerKind::Line;
    const char* variable = line ? kCommPortVariable : kManagerPortVariable;
    std::uint16_t port = line ? kDefaultCommPort : kDefaultManagerPort;
    const std::uint16_t setting = line ? options.commPort : options.managerPort;
    if (setting != 0)
        port = setting;
    const auto value = options.environment ? options.environment(variable) : ProcessEnvironment(variable);
    if (value.has_value() && !value->empty() && !ParsePort(*value, port)) {
        reason = std::string(variable) + "=\"" + *value + "\" is not a port number 1..65535";
        return false;
    }
    out.host = host.empty() ? "127.0.0.1" : host;
    out.port = port;
    return true;
}

HRESULT CreateComServerInstance(const std::string& computer, const Guid& clsid, const Guid& iid,
                                std::shared_ptr<IServerObject>* out, const ServerLinkOptions& options)
{
    if (out == nullptr)
        return E_POINTER;
    ServerKind classKind;
    if (clsid == kClsidComm)
        classKind = ServerKind::Line;
    else if (clsid == kClsidZORVMngPro)
        classKind = ServerKind::Manager;
    else
        return LINK_E_CLASS_NOT_SERVED;
    ServerKind interfaceKind;
    if (iid == kIidICommSend)
        interfaceKind = ServerKind::Line;
    else if (iid == kIidIPROSend)
        interfaceKind = ServerKind::Manager;
    else
        return E_NOINTERFACE;
    ServerEndpoint endpoint;
    std::string reason;
    if (!ResolveServerEndpoint(classKind, computer, options, endpoint, reason))
        return E_INVALIDARG;
    auto connection = std::make_shared<Connection>(interfaceKind, endpoint, clsid, iid, options);
    if (const HRESULT hr = connection->Open(); FAILED(hr))
        return hr;
    if (interfaceKind == ServerKind::Line)
        *out = std::make_shared<CommSendProxy>(std::move(connection));
    else
        *out = std::make_shared<ProSendProxy>(std::move(connection));
    return S_OK;
}

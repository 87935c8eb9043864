// The client side of the server link against a raw peer that the test scripts byte by byte,
// so that refusals, silence, drops and garbage can be produced exactly.

#include "core/link/server_client.h"

#include "core/link/server_socket.h"
#include "platform/testsupport/test_wait.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <future>
#include <mutex>
#include <thread>

using namespace server_link;
using platform::testing::Eventually;

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr auto kConnectLimit = std::chrono::seconds(5);
constexpr auto kCallLimit = std::chrono::seconds(10);
// How long the peer waits for the client before the test gives up (a hand-off, not a limit
// of the protocol).
constexpr int kPeerPatienceMs = 20000;

const HRESULT kBadData = HresultFromErrno(EPROTO);

// A frame of one byte: a send the server takes without looking at it.
constexpr std::uint8_t kOneByteFrame[] = {0x00};

struct Message {
    MessageHeader header;
    Bytes body;
};

// One scripted server connection.
class RawPeer {
public:
    RawPeer()
    {
        std::string reason;
        EXPECT_EQ(ListenOn("127.0.0.1", 0, m_Listen, m_Port, reason), S_OK) << reason;
    }

    std::uint16_t Port() const { return m_Port; }

    bool Accept()
    {
        pollfd p{m_Listen.Get(), POLLIN, 0};
        if (poll(&p, 1, kPeerPatienceMs) <= 0)
            return false;
        m_Conn.Reset(accept(m_Listen.Get(), nullptr, nullptr));
        return m_Conn.Valid();
    }

    // The next whole message; false when the client closed the connection.
    bool Read(Message& m)
    {
        for (;;) {
            const SplitResult r = SplitMessage(m_Buffer);
            if (r.status == SplitStatus::Complete) {
                m.header = r.header;
                m.body.assign(r.body.begin(), r.body.end());
                m_Buffer.erase(m_Buffer.begin(), m_Buffer.begin() + static_cast<std::ptrdiff_t>(r.consumed));
                return true;
            }
            if (r.status == SplitStatus::Invalid)
                return false;
            pollfd p{m_Conn.Get(), POLLIN, 0};
            if (poll(&p, 1, kPeerPatienceMs) <= 0)
                return false;
            std::uint8_t chunk[4096];
            const ssize_t n = recv(m_Conn.Get(), chunk, sizeof chunk, 0);
            if (n <= 0)
                return false;
            m_Buffer.insert(m_Buffer.end(), chunk, chunk + n);
        }
    }

    // The next message, which must be a call; its decoded request.
    CallRequest ReadCall(std::uint32_t& id, ServerKind kind = ServerKind::Line)
    {
        Message m;
        CallRequest call;
        EXPECT_TRUE(Read(m));
        EXPECT_EQ(m.header.type, static_cast<std::uint16_t>(MessageType::Call));
        std::string reason;
        EXPECT_EQ(DecodeCall(m.body, kind, call, reason), CallDecode::Ok) << reason;
        id = m.header.id;
        return call;
    }

    void Send(const Bytes& bytes)
    {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = send(m_Conn.Get(), bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0)
                return;
            done += static_cast<std::size_t>(n);
        }
    }

    void Answer(std::uint32_t id, Method method, HRESULT hr, std::uint32_t cookie = 0, std::int32_t value = 0)
    {
        Send(EncodeReturn(id, method, CallReply{hr, cookie, value}));
    }

    void Callback(const CallbackRequest& c)
    {
        Bytes bytes;
        ASSERT_TRUE(EncodeCallback(c, bytes));
        Send(bytes);
    }

    // Accepts, reads the Hello and answers with `result`.
    bool Handshake(HRESULT result = S_OK, HelloBody* hello = nullptr)
    {
        Message m;
        if (!Accept() || !Read(m) || m.header.type != static_cast<std::uint16_t>(MessageType::Hello))
            return false;
        HelloBody h;
        std::string reason;
        if (!DecodeHello(m.body, h, reason))
            return false;
        if (hello != nullptr)
            *hello = h;
        Send(EncodeWelcome(WelcomeBody{result, kProtocolVersion}));
        return true;
    }

    void CloseConnection() { m_Conn.Reset(); }

private:
    UniqueFd m_Listen;
    UniqueFd m_Conn;
    std::uint16_t m_Port = 0;
    Bytes m_Buffer;
};

class RecordingSink final : public ICommReceive {
public:
    HRESULT ReceivePack(std::int32_t channel, std::int32_t length, const std::uint8_t* bytes) override
    {
        std::lock_guard lock(m_Mutex);
        m_Frames.emplace_back(channel, Bytes(bytes, bytes + length));
        return S_OK;
    }
    HRESULT Notify(std::int32_t value) override
    {
        std::lock_guard lock(m_Mutex);
        m_Notices.push_back(value);
        return S_OK;
    }
    void ConnectionLost() override
    {
        std::lock_guard lock(m_Mutex);
        ++m_Losses;
        m_FramesBeforeLoss = m_Frames.size();
    }
    int Losses() const
    {
        std::lock_guard lock(m_Mutex);
        return m_Losses;
    }
    std::size_t FramesBeforeLoss() const
    {
        std::lock_guard lock(m_Mutex);
        return m_FramesBeforeLoss;
    }
    std::size_t Frames() const
    {
        std::lock_guard lock(m_Mutex);
        return m_Frames.size();
    }
    std::pair<std::int32_t, Bytes> Frame(std::size_t i) const
    {
        std::lock_guard lock(m_Mutex);
        return m_Frames.at(i);
    }
    std::vector<std::int32_t> Notices() const
    {
        std::lock_guard lock(m_Mutex);
        return m_Notices;
    }

private:
    mutable std::mutex m_Mutex;
    std::vector<std::pair<std::int32_t, Bytes>> m_Frames;
    std::vector<std::int32_t> m_Notices;
    int m_Losses = 0;
    std::size_t m_FramesBeforeLoss = 0;
};

class ServerClient : public ::testing::Test {
protected:
    ServerLinkOptions Options()
    {
        ServerLinkOptions o;
        o.commPort = m_Peer.Port();
        o.managerPort = m_Peer.Port();
        o.clock = &m_Clock;
        o.connectTimeout = kConnectLimit;
        o.callTimeout = kCallLimit;
        o.environment = [](const char*) -> std::optional<std::string> { return std::nullopt; };
        o.gather = m_Gather;
        return o;
    }

    // A line-server proxy over a finished handshake with `peer`, on `clock` (null: m_Clock).
    std::shared_ptr<ICommSend> Connected(RawPeer& peer, platform::Clock* clock = nullptr)
    {
        ServerLinkOptions o = Options();
        o.commPort = peer.Port();
        if (clock != nullptr)
            o.clock = clock;
        std::thread handshake([&peer] { EXPECT_TRUE(peer.Handshake()); });
        std::shared_ptr<IServerObject> object;
        EXPECT_EQ(CreateComServerInstance("", CLSID_Comm, IID_ICommSend, &object, o), S_OK);
        handshake.join();
        return std::dynamic_pointer_cast<ICommSend>(object);
    }
    std::shared_ptr<ICommSend> Connected() { return Connected(m_Peer); }

    // Advises `sink`; the peer answers with `cookie`.
    static void Advise(ICommSend& server, std::uint32_t cookie, RawPeer& peer,
                       const std::shared_ptr<ICommReceive>& sink)
    {
        auto advised = std::async(std::launch::async, [&] {
            std::uint32_t got = 0;
            EXPECT_EQ(server.Advise(IID_ICommReceive, sink, &got), S_OK);
            return got;
        });
        std::uint32_t id = 0;
        const CallRequest call = peer.ReadCall(id);
        EXPECT_EQ(call.method, Method::Advise);
        EXPECT_EQ(call.sinkInterface, IID_ICommReceive);
        peer.Answer(id, Method::Advise, S_OK, cookie);
        EXPECT_EQ(advised.get(), cookie);
    }
    void Advise(ICommSend& server, std::uint32_t cookie) { Advise(server, cookie, m_Peer, m_Sink); }

    // A send of kOneByteFrame on channel 1, waiting in the background; `peer` has read its
    // call into `id`.
    static std::future<HRESULT> PendingSend(ICommSend& server, RawPeer& peer, std::uint32_t& id,
                                            Method method = Method::SendPack)
    {
        auto sent = std::async(std::launch::async, [&server, method] {
            return method == Method::SendPackDirect ? server.SendPackDirect(1, 16, 1, kOneByteFrame)
                                                    : server.SendPack(1, 16, 1, kOneByteFrame);
        });
        EXPECT_EQ(peer.ReadCall(id).method, method);
        return sent;
    }

    // A line-server proxy whose reader gathers for `gather`, with the recording sink advised
    // under cookie 7.
    std::shared_ptr<ICommSend> Gathering(std::chrono::milliseconds gather)
    {
        m_Gather = gather;
        auto server = Connected();
        if (server != nullptr)
            Advise(*server, 7);
        return server;
    }

    static IServerConnectionInfo& Info(ICommSend& server) { return dynamic_cast<IServerConnectionInfo&>(server); }

    // A send that the peer answers with `answer`; returns the client's result.
    HRESULT SendAnswered(ICommSend& server, HRESULT answer)
    {
        const std::uint8_t frame[] = {0x00, 0x07, 0x3F, 0x3F, 0x01, 0x17, 0x00, 0x3A};
        auto sent = std::async(std::launch::async, [&] { return server.SendPack(5, 16, sizeof frame, frame); });
        std::uint32_t id = 0;
        const CallRequest call = m_Peer.ReadCall(id);
        EXPECT_EQ(call.method, Method::SendPack);
        m_Peer.Answer(id, Method::SendPack, answer);
        return sent.get();
    }

    std::chrono::milliseconds m_Gather{0};
    platform::ManualClock m_Clock;
    RawPeer m_Peer;
    std::shared_ptr<RecordingSink> m_Sink = std::make_shared<RecordingSink>();
};

TEST_F(ServerClient, NothingListeningFailsAtOnce)
{
    std::uint16_t port = 0;
    {
        UniqueFd fd;
        std::string reason;
        ASSERT_EQ(ListenOn("127.0.0.1", 0, fd, port, reason), S_OK);
    } // closed: nothing listens there now
    ServerLinkOptions o = Options();
    o.commPort = port;
    std::shared_ptr<IServerObject> object;
    // The manual clock never moves: only a failure that needs no time limit ends this call.
    EXPECT_EQ(CreateComServerInstance("", CLSID_Comm, IID_ICommSend, &object, o), LINK_E_REFUSED);
    EXPECT_EQ(object, nullptr);
}

TEST_F(ServerClient, HandshakeNamesClassAndInterfaceAndCallsTravel)
{
    HelloBody hello;
    std::thread peer([&] { EXPECT_TRUE(m_Peer.Handshake(S_OK, &hello)); });
    std::shared_ptr<IServerObject> object;
    ASSERT_EQ(CreateComServerInstance("", CLSID_ZORVMngPro, IID_IPROSend, &object, Options()), S_OK);
    peer.join();
    EXPECT_EQ(hello.magic, kHelloMagic);
    EXPECT_EQ(hello.classId, CLSID_ZORVMngPro);
    EXPECT_EQ(hello.interfaceId, IID_IPROSend);
    auto manager = std::dynamic_pointer_cast<IPROSend>(object);
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(std::dynamic_pointer_cast<ICommSend>(object), nullptr);

    auto registered = std::async(std::launch::async, [&] { return manager->Application("SOLLIX"); });
    std::uint32_t id = 0;
    CallRequest call = m_Peer.ReadCall(id, ServerKind::Manager);
    EXPECT_EQ(call.method, Method::Connect);
    EXPECT_EQ(call.tag, "SOLLIX");
    m_Peer.Answer(id, Method::Connect, S_OK);
    EXPECT_EQ(registered.get(), S_OK);

    const std::uint8_t frame[] = {0x00, 0x07, 0x00, 0x08, 0x00, 0x1C, 0x00, 0x3A};
    auto sent = std::async(std::launch::async, [&] { return manager->SendPack(3, 16, sizeof frame, frame); });
    call = m_Peer.ReadCall(id, ServerKind::Manager);
    EXPECT_EQ(call.method, Method::SendPack);
    EXPECT_EQ(call.channel, 3);
    EXPECT_EQ(call.kind, 16);
    EXPECT_EQ(call.frame, Bytes(std::begin(frame), std::end(frame)));
    m_Peer.Answer(id, Method::SendPack, E_FAIL);
    EXPECT_EQ(sent.get(), E_FAIL);

    auto unused = std::async(std::launch::async, [&] { return manager->Unused2(); });
    call = m_Peer.ReadCall(id, ServerKind::Manager);
    EXPECT_EQ(call.method, Method::Unused2);
    m_Peer.Answer(id, Method::Unused2, E_NOTIMPL);
    EXPECT_EQ(unused.get(), E_NOTIMPL);
}

TEST_F(ServerClient, SinkReceivesFramesAndNoticesOnTheReaderThread)
{
    auto server = Connected();
    ASSERT_NE(server, nullptr);
    Advise(*server, 7);

    auto connected = std::async(std::launch::async, [&] {
        std::int32_t value = 0;
        const HRESULT hr = server->Connect("Movix", &value);
        EXPECT_EQ(value, 44);
        return hr;
    });
    std::uint32_t id = 0;
    EXPECT_EQ(m_Peer.ReadCall(id).tag, "Movix");
    m_Peer.Answer(id, Method::Connect, S_OK, 0, 44);
    EXPECT_EQ(connected.get(), S_OK);

    CallbackRequest frame;
    frame.cookie = 7;
    frame.channel = 12;
    frame.frame = {0xF0, 0x07, 0x01, 0x17, 0x3F, 0x3F, 0x00, 0x1A};
    m_Peer.Callback(frame);
    CallbackRequest notice;
    notice.cookie = 7;
    notice.method = SinkMethod::Notify;
    notice.value = 1;
    m_Peer.Callback(notice);
    ASSERT_TRUE(Eventually([&] { return m_Sink->Notices().size() == 1; }));
    ASSERT_EQ(m_Sink->Frames(), 1u);
    EXPECT_EQ(m_Sink->Frame(0).first, 12);
    EXPECT_EQ(m_Sink->Frame(0).second, frame.frame);
    EXPECT_EQ(m_Sink->Notices().front(), 1);
}

TEST_F(ServerClient, HandshakeFailuresReachTheCaller)
{
    struct Row {
        const char* name;
        std::function<void(RawPeer&)> peer;
        HRESULT expected;
    } rows[] = {
        {"class not served", [](RawPeer& p) { p.Handshake(LINK_E_CLASS_NOT_SERVED); }, LINK_E_CLASS_NOT_SERVED},
        {"interface not served", [](RawPeer& p) { p.Handshake(E_NOINTERFACE); }, E_NOINTERFACE},
        {"closed without an answer",
         [](RawPeer& p) {
             Message m;
             p.Accept();
             p.Read(m);
             p.CloseConnection();
         },
         LINK_E_LOST},
        {"a Return before the Welcome",
         [](RawPeer& p) {
             Message m;
             p.Accept();
             p.Read(m);
             p.Answer(1, Method::SendPack, S_OK);
         },
         kBadData},
        {"another protocol version",
         [](RawPeer& p) {
             Message m;
             p.Accept();
             p.Read(m);
             p.Send(EncodeWelcome(WelcomeBody{S_OK, 2}));
         },
         HresultFromErrno(EPROTONOSUPPORT)},
        {"garbage for a Welcome",
         [](RawPeer& p) {
             Message m;
             p.Accept();
             p.Read(m);
             p.Send(Bytes{'S', 'S', 'H', '-', '2', '.', '0', '\n'});
         },
         kBadData},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RawPeer peer;
        ServerLinkOptions o = Options();
        o.commPort = peer.Port();
        std::thread script([&] { row.peer(peer); });
        std::shared_ptr<IServerObject> object;
        EXPECT_EQ(CreateComServerInstance("", CLSID_Comm, IID_ICommSend, &object, o), row.expected);
        EXPECT_EQ(object, nullptr);
        script.join();
    }
}

TEST_F(ServerClient, SilentServerEndsAtTheConnectLimit)
{
    auto created = std::async(std::launch::async, [&] {
        std::shared_ptr<IServerObject> object;
        return CreateComServerInstance("", CLSID_Comm, IID_ICommSend, &object, Options());
    });
    Message m;
    EXPECT_TRUE(m_Peer.Accept());
    EXPECT_TRUE(m_Peer.Read(m)); // the Hello, never answered
    ASSERT_TRUE(m_Clock.WaitForSleepers(1));
    m_Clock.Advance(kConnectLimit);
    EXPECT_EQ(created.get(), LINK_E_TIMEOUT);
}

TEST_F(ServerClient, UnansweredCallEndsAtTheCallLimitAndItsLateReplyIsDropped)
{
    auto server = Connected();
    ASSERT_NE(server, nullptr);
    std::uint32_t id = 0;
    auto sent = PendingSend(*server, m_Peer, id);
    ASSERT_TRUE(m_Clock.WaitForSleepers(1));
    m_Clock.Advance(kCallLimit);
    EXPECT_EQ(sent.get(), LINK_E_TIMEOUT);

    m_Peer.Answer(id, Method::SendPack, S_OK); // too late
    ASSERT_TRUE(Eventually([&] { return Info(*server).GetCounters().droppedReplies == 1; }));
    EXPECT_TRUE(Info(*server).IsOpen());
    EXPECT_EQ(SendAnswered(*server, S_OK), S_OK);
}

TEST_F(ServerClient, DroppedConnectionFailsTheWaitingCallAndEveryLaterOne)
{
    auto server = Connected();
    ASSERT_NE(server, nullptr);
    std::uint32_t id = 0;
    auto sent = PendingSend(*server, m_Peer, id, Method::SendPackDirect);
    m_Peer.CloseConnection();
    // No clock movement: the drop itself ends the wait.
    EXPECT_EQ(sent.get(), LINK_E_LOST);
    EXPECT_FALSE(Info(*server).IsOpen());
    EXPECT_EQ(server->SendPack(1, 16, 1, kOneByteFrame), LINK_E_LOST);
    std::int32_t value = 0;
    EXPECT_EQ(server->Connect("SOLLIX", &value), LINK_E_LOST);
    EXPECT_NE(Info(*server).LastProblem().find("closed the connection"), std::string::npos);
}

TEST_F(ServerClient, BadLengthClosesTheLinkAndKeepsWhatCameBefore)
{
    struct Row {
        const char* name;
        Bytes garbage;
    } rows[] = {
        {"huge length", {0xFF, 0xFF, 0xFF, 0x7F, 1, 2, 3}},
        {"length below the header", {0x02, 0x00, 0x00, 0x00, 0x04, 0x00}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RawPeer peer;
        auto server = Connected(peer);
        ASSERT_NE(server, nullptr);
        auto sink = std::make_shared<RecordingSink>();
        Advise(*server, 3, peer, sink);

        std::uint32_t id = 0;
        auto sent = PendingSend(*server, peer, id);
        CallbackRequest good;
        good.cookie = 3;
        good.frame = {0x00, 0x07, 0x01, 0x17, 0x3F, 0x3F, 0x00, 0x1A};
        peer.Callback(good);
        peer.Send(row.garbage);
        EXPECT_EQ(sent.get(), kBadData);
        // Delivered before the garbage, not lost (by the delivery thread, which may still be
        // at it when the call has failed).
        EXPECT_TRUE(Eventually([&] { return sink->Frames() == 1u; }));
        EXPECT_NE(dynamic_cast<IServerConnectionInfo&>(*server).LastProblem().find("declared length"),
                  std::string::npos);
        EXPECT_EQ(server->SendPack(1, 16, 1, kOneByteFrame), kBadData);
    }
}

TEST_F(ServerClient, BadContentIsCountedAndTheLinkGoesOn)
{
    auto server = Connected();
    ASSERT_NE(server, nullptr);
    Advise(*server, 5);
    using Counters = IServerConnectionInfo::Counters;
    Bytes badSink;
    {
        CallbackRequest notify;
        notify.cookie = 5;
        notify.method = SinkMethod::Notify;
        ASSERT_TRUE(EncodeCallback(notify, badSink));
        badSink[16] = 9; // sink method 9
    }
    CallbackRequest stranger;
    stranger.cookie = 99;
    stranger.frame = {0x00};
    Bytes strangerBytes;
    ASSERT_TRUE(EncodeCallback(stranger, strangerBytes));
    struct Row {
        const char* name;
        Bytes message;
        std::uint64_t Counters::*counter;
    } rows[] = {
        {"unknown type", {8, 0, 0, 0, 99, 0, 0, 0, 0, 0, 0, 0}, &Counters::droppedMessages},
        {"a Call from the server", {8, 0, 0, 0, 3, 0, 0, 0, 1, 0, 0, 0}, &Counters::droppedMessages},
        {"bad sink method", badSink, &Counters::droppedMessages},
        {"callback for a cookie never advised", strangerBytes, &Counters::droppedCallbacks},
        {"reply to no call", EncodeReturn(12345, Method::SendPack, {}), &Counters::droppedReplies},
        {"pong for no ping", EncodePong(777), &Counters::droppedReplies},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::uint64_t before = Info(*server).GetCounters().*row.counter;
        m_Peer.Send(row.message);
        ASSERT_TRUE(Eventually([&] { return Info(*server).GetCounters().*row.counter == before + 1; }));
        EXPECT_EQ(SendAnswered(*server, S_OK), S_OK);
        EXPECT_FALSE(Info(*server).LastProblem().empty());
    }
    EXPECT_EQ(m_Sink->Frames(), 0u);
    EXPECT_TRUE(m_Sink->Notices().empty());
}

TEST_F(ServerClient, MalformedReplyFailsOnlyItsCall)
{
    auto server = Connected();
    ASSERT_NE(server, nullptr);
    std::uint32_t id = 0;
    auto sent = PendingSend(*server, m_Peer, id);
    Bytes reply = EncodeReturn(id, Method::SendPack, {});
    reply.push_back(0xEE); // one byte too many
    reply[0] = static_cast<std::uint8_t>(reply[0] + 1);
    m_Peer.Send(reply);
    EXPECT_EQ(sent.get(), kBadData);
    EXPECT_EQ(SendAnswered(*server, S_OK), S_OK);
}

TEST_F(ServerClient, PingsAreAnsweredBothWays)
{
    auto server = Connected();
    ASSERT_NE(server, nullptr);
    m_Peer.Send(EncodePing(33));
    Message m;
    ASSERT_TRUE(m_Peer.Read(m));
    EXPECT_EQ(m.header.type, static_cast<std::uint16_t>(MessageType::Pong));
    EXPECT_EQ(m.header.id, 33u);

    auto pinged = std::async(std::launch::async, [&] { return Info(*server).Ping(); });
    ASSERT_TRUE(m_Peer.Read(m));
    EXPECT_EQ(m.header.type, static_cast<std::uint16_t>(MessageType::Ping));
    m_Peer.Send(EncodePong(m.header.id));
    EXPECT_EQ(pinged.get(), S_OK);
}

// The server going away is told to the sink once, after what it sent before; a connection
// that the client closes itself tells nothing.
TEST_F(ServerClient, ASinkHearsOnceThatTheServerWentAway)
{
    auto server = Connected();
    ASSERT_NE(server, nullptr);
    Advise(*server, 7);
    CallbackRequest frame;
    frame.cookie = 7;
    frame.channel = 3;
    frame.frame = {0x00};
    m_Peer.Callback(frame);
    m_Peer.CloseConnection();
    ASSERT_TRUE(Eventually([&] { return m_Sink->Losses() == 1; }));
    EXPECT_EQ(m_Sink->FramesBeforeLoss(), 1u);
    EXPECT_FALSE(Info(*server).IsOpen());
    Info(*server).Close();
    server.reset();
    EXPECT_EQ(m_Sink->Losses(), 1);

    RawPeer other;
    auto closed = Connected(other);
    ASSERT_NE(closed, nullptr);
    auto sink = std::make_shared<RecordingSink>();
    Advise(*closed, 8, other, sink);
    Info(*closed).Close();
    closed.reset();
    EXPECT_EQ(sink->Losses(), 0);
}

TEST_F(ServerClient, UnadvisedSinkIsNotCalledAgain)
{
    auto server = Connected();
    ASSERT_NE(server, nullptr);
    Advise(*server, 9);
    auto unadvised = std::async(std::launch::async, [&] { return server->Unadvise(IID_ICommReceive, 9); });
    std::uint32_t id = 0;
    const CallRequest call = m_Peer.ReadCall(id);
    EXPECT_EQ(call.method, Method::Unadvise);
    EXPECT_EQ(call.cookie, 9u);
    m_Peer.Answer(id, Method::Unadvise, S_OK);
    EXPECT_EQ(unadvised.get(), S_OK);

    CallbackRequest late;
    late.cookie = 9;
    late.frame = {0x00};
    m_Peer.Callback(late);
    ASSERT_TRUE(Eventually([&] { return Info(*server).GetCounters().droppedCallbacks == 1; }));
    EXPECT_EQ(m_Sink->Frames(), 0u);
}

// A sink that says at advise whether it calls the server back, and runs `onCall` on every call.
class ProbeSink final : public ICommReceive {
public:
    ProbeSink(bool callsBack, std::function<void(std::int32_t channel)> onCall)
        : m_CallsBack(callsBack), m_OnCall(std::move(onCall))
    {
    }
    HRESULT ReceivePack(std::int32_t channel, std::int32_t, const std::uint8_t*) override
    {
        m_OnCall(channel);
        return S_OK;
    }
    HRESULT Notify(std::int32_t value) override
    {
        m_OnCall(value);
        return S_OK;
    }
    bool CallsServerBack() const noexcept override { return m_CallsBack; }

private:
    const bool m_CallsBack;
    const std::function<void(std::int32_t)> m_OnCall;
};

CallbackRequest FrameFor(std::uint32_t cookie, std::int32_t channel)
{
    CallbackRequest c;
    c.cookie = cookie;
    c.channel = channel;
    c.frame = {0x00};
    return c;
}

// Two callbacks to cookie 7, each read on its own: the reader of a gathering link then pauses.
void StartAPause(RawPeer& peer, RecordingSink& sink)
{
    for (std::size_t n = 1; n <= 2; ++n) {
        peer.Callback(FrameFor(7, 90 + static_cast<int>(n)));
        ASSERT_TRUE(Eventually([&] { return sink.Frames() == n; }));
    }
}

TEST_F(ServerClient, OnlyASinkThatCallsBackMayCallTheServerFromInside)
{
    struct Row {
        const char* name;
        bool callsBack;
    } rows[] = {{"calls back: on the delivery thread", true}, {"says it never does: on the reader", false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RawPeer peer;
        auto server = Connected(peer);
        ASSERT_NE(server, nullptr);
        std::promise<std::pair<HRESULT, HRESULT>> results;
        auto sink = std::make_shared<ProbeSink>(row.callsBack, [&](std::int32_t) {
            const HRESULT sent = server->SendPack(1, 16, 1, kOneByteFrame);
            results.set_value({sent, Info(*server).Ping()});
        });
        Advise(*server, 4, peer, sink);
        peer.Callback(FrameFor(4, 1));
        auto done = results.get_future();
        std::uint32_t id = 0;
        if (row.callsBack) {
            EXPECT_EQ(peer.ReadCall(id).method, Method::SendPack);
            peer.Answer(id, Method::SendPack, S_OK);
            Message m;
            ASSERT_TRUE(peer.Read(m));
            EXPECT_EQ(m.header.type, static_cast<std::uint16_t>(MessageType::Ping));
            peer.Send(EncodePong(m.header.id));
            EXPECT_EQ(done.get(), std::make_pair(S_OK, S_OK));
        } else {
            // Refused at once (the clock never moves), nothing sent, the link stays up.
            EXPECT_EQ(done.get(), std::make_pair(E_UNEXPECTED, E_UNEXPECTED));
            EXPECT_NE(Info(*server).LastProblem().find("from inside a sink"), std::string::npos);
            EXPECT_TRUE(Info(*server).IsOpen());
            auto sent = std::async(std::launch::async, [&] { return server->SendPack(2, 16, 1, kOneByteFrame); });
            const CallRequest next = peer.ReadCall(id);
            EXPECT_EQ(next.channel, 2);
            peer.Answer(id, Method::SendPack, S_OK);
            EXPECT_EQ(sent.get(), S_OK);
        }
    }
}

TEST_F(ServerClient, SinksOnBothThreadsAreCalledInArrivalOrder)
{
    auto server = Connected();
    ASSERT_NE(server, nullptr);
    std::mutex mutex;
    std::vector<std::pair<std::int32_t, std::thread::id>> calls;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    auto record = [&](std::int32_t channel) {
        std::lock_guard lock(mutex);
        calls.emplace_back(channel, std::this_thread::get_id());
    };
    auto count = [&] {
        std::lock_guard lock(mutex);
        return calls.size();
    };
    // Cookie 1 calls back and holds the delivery thread on its first call; cookie 2 never calls back.
    auto slow = std::make_shared<ProbeSink>(true, [&](std::int32_t channel) {
        if (channel == 1)
            released.wait();
        record(channel);
    });
    auto direct = std::make_shared<ProbeSink>(false, record);
    Advise(*server, 1, m_Peer, slow);
    Advise(*server, 2, m_Peer, direct);

    // 1 waits on the delivery thread: the direct sink's 2 and 3 queue up behind it.
    for (auto [cookie, channel] : {std::pair{1u, 1}, std::pair{2u, 2}, std::pair{2u, 3}, std::pair{1u, 4}})
        m_Peer.Callback(FrameFor(cookie, channel));
    // The reader has taken all four once a Ping behind them is answered.
    m_Peer.Send(EncodePing(50));
    Message m;
    ASSERT_TRUE(m_Peer.Read(m));
    EXPECT_EQ(m.header.type, static_cast<std::uint16_t>(MessageType::Pong));
    EXPECT_EQ(count(), 0u);
    release.set_value();
    ASSERT_TRUE(Eventually([&] { return count() == 4; }));

    // Unadvising 1 waits out its last call; with nothing queued the direct sink's next frame
    // is called on the reader.
    auto unadvised = std::async(std::launch::async, [&] { return server->Unadvise(IID_ICommReceive, 1); });
    std::uint32_t id = 0;
    EXPECT_EQ(m_Peer.ReadCall(id).method, Method::Unadvise);
    m_Peer.Answer(id, Method::Unadvise, S_OK);
    EXPECT_EQ(unadvised.get(), S_OK);
    m_Peer.Callback(FrameFor(2, 5));
    ASSERT_TRUE(Eventually([&] { return count() == 5; }));

    std::lock_guard lock(mutex);
    std::vector<std::int32_t> order;
    for (const auto& call : calls)
        order.push_back(call.first);
    EXPECT_EQ(order, (std::vector<std::int32_t>{1, 2, 3, 4, 5}));
    const std::thread::id delivery = calls[0].second;
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ(calls[static_cast<std::size_t>(i)].second, delivery) << "call " << i;
    EXPECT_NE(calls[4].second, delivery);
}

TEST_F(ServerClient, CloseLeavesASinkOnTheReaderThatRunsPastTheCallLimit)
{
    auto server = Connected();
    ASSERT_NE(server, nullptr);
    // The reader, left behind, outlives the test's locals: the sink owns what it touches.
    struct Gates {
        std::promise<void> entered, release, left;
    };
    auto gates = std::make_shared<Gates>();
    auto sink = std::make_shared<ProbeSink>(false, [gates](std::int32_t) {
        gates->entered.set_value();
        gates->release.get_future().wait();
        gates->left.set_value();
    });
    Advise(*server, 6, m_Peer, sink);
    m_Peer.Callback(FrameFor(6, 1));
    gates->entered.get_future().wait();

    auto closed = std::async(std::launch::async, [&] { Info(*server).Close(); });
    ASSERT_TRUE(m_Clock.WaitForSleepers(1));
    m_Clock.Advance(kCallLimit);
    const bool closedInTime = closed.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    gates->release.set_value();
    gates->left.get_future().wait();
    EXPECT_TRUE(closedInTime);
    EXPECT_FALSE(Info(*server).IsOpen());
}

TEST_F(ServerClient, OverlappingCallsTakeTheirOwnReplies)
{
    auto server = Connected();
    ASSERT_NE(server, nullptr);
    const std::uint8_t frame[] = {0x00};
    auto first = std::async(std::launch::async, [&] { return server->SendPack(1, 16, 1, frame); });
    auto second = std::async(std::launch::async, [&] { return server->SendPack(2, 16, 1, frame); });
    std::uint32_t ids[2] = {};
    std::int32_t channels[2] = {};
    for (int i = 0; i < 2; ++i)
        channels[i] = m_Peer.ReadCall(ids[i]).channel;
    // Answered in reverse order: channel 1 gets E_FAIL, channel 2 S_OK.
    for (int i = 1; i >= 0; --i)
        m_Peer.Answer(ids[i], Method::SendPack, channels[i] == 1 ? E_FAIL : S_OK);
    EXPECT_EQ(first.get(), E_FAIL);
    EXPECT_EQ(second.get(), S_OK);
}

TEST_F(ServerClient, BadArgumentsAndWrongSinksAreRefusedWithoutTraffic)
{
    auto server = Connected();
    ASSERT_NE(server, nullptr);
    const std::uint8_t frame[] = {0x00};
    EXPECT_EQ(server->SendPack(1, 16, -1, frame), E_INVALIDARG);
    EXPECT_EQ(server->SendPack(1, 16, 3, nullptr), E_POINTER);
    EXPECT_EQ(server->SendPack(1, 16, static_cast<std::int32_t>(kMaxFrameBytes) + 1, frame), E_INVALIDARG);
    EXPECT_EQ(server->Connect("SOLLIX", nullptr), E_POINTER);
    EXPECT_EQ(server->Connect(std::string(kMaxTagBytes + 1, 'x'), nullptr), E_POINTER);
    std::int32_t value = 0;
    EXPECT_EQ(server->Connect(std::string(kMaxTagBytes + 1, 'x'), &value), E_INVALIDARG);
    std::uint32_t cookie = 0;
    EXPECT_EQ(server->Advise(IID_IZORVProReceive, m_Sink, &cookie), E_NOINTERFACE);
    class ManagerSink final : public IZORVProReceive {
        HRESULT ReceivePack(std::int32_t, std::int32_t, const std::uint8_t*) override { return S_OK; }
        HRESULT Notify(std::int32_t) override { return S_OK; }
    };
    EXPECT_EQ(server->Advise(IID_ICommReceive, std::make_shared<ManagerSink>(), &cookie), E_NOINTERFACE);
    EXPECT_EQ(server->Advise(IID_ICommReceive, m_Sink, nullptr), E_POINTER);
    // Nothing of the above went out: the next message the peer sees is this send.
    EXPECT_EQ(SendAnswered(*server, S_OK), S_OK);
}

TEST_F(ServerClient, ReleasingTheProxyClosesTheConnection)
{
    auto server = Connected();
    ASSERT_NE(server, nullptr);
    server.reset();
    Message m;
    EXPECT_FALSE(m_Peer.Read(m));
}

// Messages closer together than the gather interval: the reader pauses between reads.
TEST_F(ServerClient, AGatheringReaderDeliversAStreamWholeInOrderAndAnswersACallMadeMeanwhile)
{
    auto server = Gathering(std::chrono::milliseconds(30));
    ASSERT_NE(server, nullptr);
    constexpr int kFrames = 20;
    for (int i = 0; i < kFrames; ++i) {
        m_Peer.Callback(FrameFor(7, i));
        std::this_thread::sleep_for(std::chrono::milliseconds(2)); // a unit's pace, not a limit
    }
    EXPECT_EQ(SendAnswered(*server, S_OK), S_OK);
    ASSERT_TRUE(Eventually([&] { return m_Sink->Frames() == kFrames; }));
    for (int i = 0; i < kFrames; ++i)
        EXPECT_EQ(m_Sink->Frame(static_cast<std::size_t>(i)).first, i);
}

TEST_F(ServerClient, AGatheringReaderTakesABacklogLongerThanOneReadWithoutPausing)
{
    m_Gather = std::chrono::hours(1);
    auto server = Connected();
    ASSERT_NE(server, nullptr);
    // Far more than one read takes, in one write right after the handshake: the reader
    // pauses only once the socket is empty. No sink is advised: each callback is counted.
    constexpr int kFrames = 600;
    Bytes burst;
    for (int i = 0; i < kFrames; ++i) {
        CallbackRequest c = FrameFor(7, i);
        c.frame.assign(40, 0x3F);
        Bytes one;
        ASSERT_TRUE(EncodeCallback(c, one));
        burst.insert(burst.end(), one.begin(), one.end());
    }
    ASSERT_GT(burst.size(), 8u * 4096u);
    m_Peer.Send(burst);
    EXPECT_TRUE(Eventually([&] { return Info(*server).GetCounters().droppedCallbacks == kFrames; }));
}

// A clock that reads `reading` at the start of `manual` and moves with it.
class ShiftedClock final : public platform::Clock {
public:
    ShiftedClock(platform::ManualClock& manual, platform::SteadyTime reading)
        : m_Manual(manual), m_Shift(reading - manual.SteadyNow())
    {
    }
    platform::SteadyTime SteadyNow() const override { return m_Manual.SteadyNow() + m_Shift; }
    platform::WallTime WallNow() const override { return m_Manual.WallNow(); }
    void WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                   platform::SteadyTime deadline) override
    {
        m_Manual.WaitUntil(cv, lock, deadline == platform::SteadyTime::max() ? deadline : deadline - m_Shift);
    }

private:
    platform::ManualClock& m_Manual;
    platform::Duration m_Shift;
};

// The steady clock counts from the machine's boot: a reader that took its zero for "no read
// yet" paused after the handshake on a machine up for less than the interval, and left what
// came next unread for that long.
TEST_F(ServerClient, TheFirstReadAfterConnectingStartsNoPauseWhateverTheClockReads)
{
    m_Gather = std::chrono::hours(1);
    struct Row {
        const char* name;
        platform::SteadyTime reading;
    };
    const Row rows[] = {
        {"at the clock's zero", platform::SteadyTime{}},
        {"a second after boot", platform::SteadyTime(std::chrono::seconds(1))},
        {"a minute short of the interval", platform::SteadyTime(std::chrono::minutes(59))},
        {"long after boot", platform::SteadyTime(std::chrono::hours(1000))},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ShiftedClock clock(m_Clock, row.reading);
        RawPeer peer;
        auto server = Connected(peer, &clock);
        ASSERT_NE(server, nullptr);
        peer.Callback(FrameFor(7, 1));
        ASSERT_TRUE(Eventually([&] { return Info(*server).GetCounters().droppedCallbacks == 1; }));
        // A pause the first read started would begin only after that count: the next
        // callback, read at once, shows there was none.
        peer.Callback(FrameFor(7, 2));
        EXPECT_TRUE(Eventually([&] { return Info(*server).GetCounters().droppedCallbacks == 2; }));
    }
}

TEST_F(ServerClient, ACallWaitingForItsAnswerKeepsTheReaderFromPausing)
{
    m_Gather = std::chrono::hours(1);
    auto server = Connected();
    ASSERT_NE(server, nullptr);
    std::uint32_t id = 0;
    auto sent = PendingSend(*server, m_Peer, id);
    // Reads close together after the handshake: a reader that paused now would leave the
    // second callback and the answer unread for an hour.
    for (std::uint64_t n = 1; n <= 2; ++n) {
        m_Peer.Callback(FrameFor(7, 1));
        ASSERT_TRUE(Eventually([&] { return Info(*server).GetCounters().droppedCallbacks == n; }));
    }
    m_Peer.Answer(id, Method::SendPack, S_OK);
    ASSERT_EQ(sent.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(sent.get(), S_OK);
}

TEST_F(ServerClient, ACallMadeDuringAPauseEndsItForItsAnswer)
{
    // Two callbacks read close together: the reader pauses for an hour after them, and the
    // answer to this call would wait with it.
    auto server = Gathering(std::chrono::hours(1));
    ASSERT_NE(server, nullptr);
    StartAPause(m_Peer, *m_Sink);
    for (int round = 0; round < 2; ++round) {
        std::uint32_t id = 0;
        auto sent = PendingSend(*server, m_Peer, id);
        m_Peer.Answer(id, Method::SendPack, S_OK);
        ASSERT_EQ(sent.wait_for(std::chrono::seconds(20)), std::future_status::ready);
        EXPECT_EQ(sent.get(), S_OK);
        // Read at once after the answer, and the reader pauses again for the next call to end.
        m_Peer.Callback(FrameFor(7, round));
        const std::size_t frames = 3 + static_cast<std::size_t>(round);
        ASSERT_TRUE(Eventually([&] { return m_Sink->Frames() == frames; }));
        EXPECT_EQ(m_Sink->Frame(frames - 1).first, round);
    }
}

TEST_F(ServerClient, ClosingEndsAReaderInTheMiddleOfAPause)
{
    // Two callbacks read close together: the reader pauses for an hour after them, and what
    // the peer sends now waits in the socket.
    auto server = Gathering(std::chrono::hours(1));
    ASSERT_NE(server, nullptr);
    StartAPause(m_Peer, *m_Sink);
    m_Peer.Callback(FrameFor(7, 1));
    // The release ends the pause and joins the reader at once.
    server.reset();
    Message m;
    EXPECT_FALSE(m_Peer.Read(m));
    EXPECT_EQ(m_Sink->Frames(), 2u);
}

// A monitor's polls of silent units: answers alone, close together. A reader that paused
// after them woke once more for each call, or after the interval with nothing read.
TEST_F(ServerClient, AnswersToTheClientsOwnCallsStartNoPause)
{
    auto server = Gathering(std::chrono::hours(1));
    ASSERT_NE(server, nullptr);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(SendAnswered(*server, S_OK), S_OK);
    m_Peer.Callback(FrameFor(7, 1));
    EXPECT_TRUE(Eventually([&] { return m_Sink->Frames() == 1; }));
}

TEST(ServerClientCreate, RefusedBeforeAnyConnection)
{
    ServerLinkOptions o;
    o.environment = [](const char*) -> std::optional<std::string> { return std::nullopt; };
    std::shared_ptr<IServerObject> object;
    EXPECT_EQ(CreateComServerInstance("", IID_ICommSend, IID_ICommSend, &object, o), LINK_E_CLASS_NOT_SERVED);
    EXPECT_EQ(CreateComServerInstance("", CLSID_Comm, IID_ICommReceive, &object, o), E_NOINTERFACE);
    EXPECT_EQ(CreateComServerInstance(std::string(kMaxComputerName, 'A'), CLSID_Comm, IID_ICommSend, &object, o),
              E_INVALIDARG);
    EXPECT_EQ(CreateComServerInstance("", CLSID_Comm, IID_ICommSend, nullptr, o), E_POINTER);
    o.environment = [](const char*) -> std::optional<std::string> { return "port"; };
    EXPECT_EQ(CreateComServerInstance("", CLSID_Comm, IID_ICommSend, &object, o), E_INVALIDARG);
    EXPECT_EQ(object, nullptr);
}

TEST(ServerEndpoint, EnvironmentThenSettingThenDefault)
{
    struct Row {
        const char* name;
        ServerKind kind;
        std::string computer;
        std::uint16_t setting;
        std::optional<std::string> environment;
        bool ok;
        std::string host;
        std::uint16_t port;
    } rows[] = {
        {"defaults", ServerKind::Line, "", 0, std::nullopt, true, "127.0.0.1", kDefaultCommPort},
        {"manager default", ServerKind::Manager, "", 0, std::nullopt, true, "127.0.0.1", kDefaultManagerPort},
        {"setting", ServerKind::Line, "", 48000, std::nullopt, true, "127.0.0.1", 48000},
        {"environment wins", ServerKind::Manager, "OPS2", 48000, "49001", true, "OPS2", 49001},
        {"empty variable is unset", ServerKind::Line, "", 48000, "", true, "127.0.0.1", 48000},
        {"name trimmed", ServerKind::Line, "  disp-1 \t", 0, std::nullopt, true, "disp-1", kDefaultCommPort},
        {"port zero", ServerKind::Line, "", 0, "0", false, "", 0},
        {"port too big", ServerKind::Line, "", 0, "65536", false, "", 0},
        {"port with text", ServerKind::Line, "", 0, "47001x", false, "", 0},
        {"negative port", ServerKind::Line, "", 0, "-5", false, "", 0},
        {"longest name", ServerKind::Line, std::string(kMaxComputerName - 1, 'h'), 0, std::nullopt, true,
         std::string(kMaxComputerName - 1, 'h'), kDefaultCommPort},
        {"name too long", ServerKind::Line, std::string(kMaxComputerName, 'h'), 0, std::nullopt, false, "", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ServerLinkOptions o;
        (row.kind == ServerKind::Line ? o.commPort : o.managerPort) = row.setting;
        const char* expectedVariable = row.kind == ServerKind::Line ? kCommPortVariable : kManagerPortVariable;
        o.environment = [&](const char* name) -> std::optional<std::string> {
            EXPECT_STREQ(name, expectedVariable);
            return row.environment;
        };
        ServerEndpoint endpoint;
        std::string reason;
        EXPECT_EQ(ResolveServerEndpoint(row.kind, row.computer, o, endpoint, reason), row.ok);
        if (row.ok) {
            EXPECT_EQ(endpoint.host, row.host);
            EXPECT_EQ(endpoint.port, row.port);
        } else {
            EXPECT_FALSE(reason.empty());
        }
    }
}

} // namespace

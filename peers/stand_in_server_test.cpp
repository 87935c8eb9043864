// The stand-in server's side of the protocol against a raw client: what it does with
// handshakes it does not serve, calls it cannot decode and garbage, while it goes on serving.

#include "peers/stand_in_server.h"

#include "core/link/server_interfaces.h"
#include "core/link/server_socket.h"
#include "platform/testsupport/test_dir.h"
#include "platform/testsupport/test_wait.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <vector>

#include <poll.h>
#include <sys/stat.h>
#include <sys/socket.h>

using namespace peers;
using namespace server_link;
using platform::testing::Eventually;

namespace {

using Bytes = std::vector<std::uint8_t>;

class RawClient {
public:
    explicit RawClient(std::uint16_t port)
    {
        std::vector<SocketAddress> addresses;
        std::string reason;
        EXPECT_EQ(ResolveAddresses("127.0.0.1", port, addresses, reason), S_OK);
        Wakeup never;
        EXPECT_EQ(ConnectSocket(addresses.at(0), never, m_Fd, reason), S_OK) << reason;
    }

    void Send(const Bytes& bytes)
    {
        platform::Clock& clock = platform::SystemClock::Instance();
        EXPECT_EQ(WriteAll(m_Fd.Get(), bytes, clock, clock.DeadlineAfter(std::chrono::seconds(20))), S_OK);
    }

    // The next message; false when the server closed the connection.
    bool Read(MessageHeader& header, Bytes& body)
    {
        for (;;) {
            const SplitResult r = SplitMessage(m_Buffer);
            if (r.status == SplitStatus::Complete) {
                header = r.header;
                body.assign(r.body.begin(), r.body.end());
                m_Buffer.erase(m_Buffer.begin(), m_Buffer.begin() + static_cast<std::ptrdiff_t>(r.consumed));
                return true;
            }
            if (r.status == SplitStatus::Invalid)
                return false;
            pollfd p{m_Fd.Get(), POLLIN, 0};
            if (poll(&p, 1, 20000) <= 0)
                return false;
            std::uint8_t chunk[4096];
            const ssize_t n = recv(m_Fd.Get(), chunk, sizeof chunk, 0);
            if (n <= 0)
                return false;
            m_Buffer.insert(m_Buffer.end(), chunk, chunk + n);
        }
    }

    HRESULT Hello(const Guid& clsid, const Guid& iid, std::array<std::uint8_t, 4> magic = kHelloMagic)
    {
        HelloBody hello;
        hello.magic = magic;
        hello.classId = clsid;
        hello.interfaceId = iid;
        Send(EncodeHello(hello));
        MessageHeader h;
        Bytes body;
        WelcomeBody welcome;
        std::string reason;
        if (!Read(h, body) || !DecodeWelcome(body, welcome, reason))
            return E_UNEXPECTED;
        return welcome.result;
    }

    // A raw call body; the server's answer.
    HRESULT Call(std::uint32_t id, const Bytes& body, CallReply* reply = nullptr, Method method = Method::SendPack)
    {
        Bytes m;
        const auto length = static_cast<std::uint32_t>(body.size() + 8);
        for (int i = 0; i < 4; ++i)
            m.push_back(static_cast<std::uint8_t>(length >> (8 * i)));
        m.insert(m.end(), {3, 0, 0, 0});
        for (int i = 0; i < 4; ++i)
            m.push_back(static_cast<std::uint8_t>(id >> (8 * i)));
        m.insert(m.end(), body.begin(), body.end());
        Send(m);
        return Answer(id, reply, method);
    }

    HRESULT Call(std::uint32_t id, const CallRequest& call, CallReply* reply = nullptr)
    {
        Bytes m;
        EXPECT_TRUE(EncodeCall(id, ServerKind::Line, call, m));
        Send(m);
        return Answer(id, reply, call.method);
    }

    bool Closed()
    {
        MessageHeader h;
        Bytes body;
        return !Read(h, body);
    }

private:
    HRESULT Answer(std::uint32_t id, CallReply* reply, Method method)
    {
        MessageHeader h;
        Bytes body;
        if (!Read(h, body))
            return E_UNEXPECTED;
        EXPECT_EQ(h.type, static_cast<std::uint16_t>(MessageType::Return));
        EXPECT_EQ(h.id, id);
        CallReply r;
        std::string reason;
        EXPECT_TRUE(DecodeReturn(body, method, r, reason)) << reason;
        if (reply != nullptr)
            *reply = r;
        return r.result;
    }

    UniqueFd m_Fd;
    Bytes m_Buffer;
};

class StandInServerProtocol : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(m_Server.Start(), S_OK); }

    bool Noted(const std::string& part) const
    {
        for (const auto& e : m_Server.Record().Events())
            if (e.note.find(part) != std::string::npos)
                return true;
        return false;
    }

    StandInServer m_Server;
};

TEST_F(StandInServerProtocol, HandshakesItDoesNotServeAreRefusedAndClosed)
{
    struct Row {
        const char* name;
        Guid clsid;
        Guid iid;
        std::array<std::uint8_t, 4> magic;
        HRESULT expected;
    } rows[] = {
        {"manager class", CLSID_ZORVMngPro, IID_IPROSend, kHelloMagic, LINK_E_CLASS_NOT_SERVED},
        {"manager interface", CLSID_Comm, IID_IPROSend, kHelloMagic, E_NOINTERFACE},
        {"sink as interface", CLSID_Comm, IID_ICommReceive, kHelloMagic, E_NOINTERFACE},
        {"another protocol", CLSID_Comm, IID_ICommSend, {'H', 'T', 'T', 'P'}, HresultFromErrno(EPROTONOSUPPORT)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RawClient client(m_Server.Port());
        EXPECT_EQ(client.Hello(row.clsid, row.iid, row.magic), row.expected);
        EXPECT_TRUE(client.Closed());
    }
    RawClient good(m_Server.Port());
    EXPECT_EQ(good.Hello(CLSID_Comm, IID_ICommSend), S_OK);
}

TEST_F(StandInServerProtocol, CallBeforeTheHelloIsRefused)
{
    RawClient client(m_Server.Port());
    CallRequest call;
    call.method = Method::Unused1;
    Bytes m;
    ASSERT_TRUE(EncodeCall(1, ServerKind::Line, call, m));
    client.Send(m);
    MessageHeader h;
    Bytes body;
    ASSERT_TRUE(client.Read(h, body));
    WelcomeBody welcome;
    std::string reason;
    ASSERT_TRUE(DecodeWelcome(body, welcome, reason));
    EXPECT_EQ(welcome.result, HresultFromErrno(EPROTONOSUPPORT));
    EXPECT_TRUE(client.Closed());
    EXPECT_TRUE(Noted("Call before the Hello"));
}

TEST_F(StandInServerProtocol, UndecodableCallsAreAnsweredAndTheConnectionGoesOn)
{
    RawClient client(m_Server.Port());
    ASSERT_EQ(client.Hello(CLSID_Comm, IID_ICommSend), S_OK);
    EXPECT_EQ(client.Call(1, Bytes{77, 0, 0, 0}), E_NOTIMPL);
    EXPECT_EQ(client.Call(2, Bytes{10, 0, 0, 0, 5, 0}), E_INVALIDARG); // SendPack cut short
    CallRequest tooLong;
    tooLong.method = Method::SendPack;
    tooLong.frame.assign(64, 0);
    EXPECT_EQ(client.Call(3, tooLong), E_INVALIDARG);
    EXPECT_TRUE(Noted("frame of 64 bytes"));
    CallRequest wrongSink;
    wrongSink.method = Method::Advise;
    wrongSink.sinkInterface = IID_IZORVProReceive;
    EXPECT_EQ(client.Call(4, wrongSink), E_NOINTERFACE);
    CallRequest strangeCookie;
    strangeCookie.method = Method::Unadvise;
    strangeCookie.cookie = 4242;
    EXPECT_EQ(client.Call(5, strangeCookie), E_INVALIDARG);
    CallRequest unused;
    unused.method = Method::Unused2;
    EXPECT_EQ(client.Call(6, unused), E_NOTIMPL);

    client.Send(EncodePing(7));
    MessageHeader h;
    Bytes body;
    ASSERT_TRUE(client.Read(h, body));
    EXPECT_EQ(h.type, static_cast<std::uint16_t>(MessageType::Pong));
    EXPECT_EQ(h.id, 7u);

    CallRequest advise;
    advise.method = Method::Advise;
    advise.sinkInterface = IID_ICommReceive;
    CallReply reply;
    EXPECT_EQ(client.Call(8, advise, &reply), S_OK);
    EXPECT_NE(reply.cookie, 0u);
}

TEST_F(StandInServerProtocol, GarbageClosesOnlyThatConnection)
{
    RawClient other(m_Server.Port());
    ASSERT_EQ(other.Hello(CLSID_Comm, IID_ICommSend), S_OK);
    {
        RawClient client(m_Server.Port());
        ASSERT_EQ(client.Hello(CLSID_Comm, IID_ICommSend), S_OK);
        client.Send(Bytes{0xFF, 0xFF, 0xFF, 0xFF, 'g', 'a', 'r', 'b', 'a', 'g', 'e'});
        EXPECT_TRUE(client.Closed());
    }
    ASSERT_TRUE(Eventually([&] { return Noted("malformed message from the client: declared length"); }));
    CallRequest unused;
    unused.method = Method::Unused3;
    EXPECT_EQ(other.Call(1, unused), E_NOTIMPL);
    RawClient late(m_Server.Port());
    EXPECT_EQ(late.Hello(CLSID_Comm, IID_ICommSend), S_OK);
}

// Without a record asked for, the server keeps no event, however long it serves: its watcher
// is still told of each one, in order.
TEST(StandInServerRecord, IsKeptOnlyWhenAsked)
{
    for (const bool record : {true, false}) {
        SCOPED_TRACE(record ? "record asked for" : "no record");
        StandInOptions options;
        options.record = record;
        StandInServer server(options);
        std::mutex lock;
        std::vector<std::uint64_t> watched;
        server.WatchRecord([&](const RecordedEvent& e) {
            std::lock_guard hold(lock);
            watched.push_back(e.seq);
        });
        ASSERT_EQ(server.Start(), S_OK);
        RawClient client(server.Port());
        ASSERT_EQ(client.Hello(CLSID_Comm, IID_ICommSend), S_OK);
        for (int i = 0; i < 50; ++i)
            server.InjectFrame(12, {0x00, 0x09, 0x3F});
        ASSERT_TRUE(Eventually([&] {
            std::lock_guard hold(lock);
            return watched.size() >= 52; // connected, handshake, a callback each
        }));
        server.Stop();
        std::lock_guard hold(lock);
        for (std::size_t i = 0; i < watched.size(); ++i)
            EXPECT_EQ(watched[i], i + 1);
        EXPECT_EQ(server.Record().Events().size(), record ? watched.size() : 0u);
    }
}

TEST(StandInServerRecord, IsWrittenOverARegularFileAndRefusedForAFolderOrANamedPipe)
{
    const platform::testing::ScopedTempDir dirTemp("stand_in_record_");
    const std::filesystem::path dir = dirTemp.Path();
    StandInServer server;
    std::string reason;
    const std::filesystem::path file = dir / "record.txt";
    {
        std::ofstream old(file);
        old << "an older and much longer record than the new one\n";
    }
    ASSERT_TRUE(server.WriteRecord(file.string(), reason)) << reason;
    std::ifstream in(file);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text.find("older"), std::string::npos);

    const std::filesystem::path fifo = dir / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::filesystem::path& path : {dir, fifo}) {
        SCOPED_TRACE(path.string());
        reason.clear();
        EXPECT_FALSE(server.WriteRecord(path.string(), reason));
        EXPECT_EQ(reason.rfind("Ошибка при выводе в файл " + path.string() + ": ", 0), 0u) << reason;
    }
}

} // namespace

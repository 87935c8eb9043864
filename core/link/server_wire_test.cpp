#include "core/link/server_wire.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace server_link;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Splits one whole message and returns its body; fails the test otherwise.
Bytes BodyOf(const Bytes& message, MessageType expected, std::uint32_t expectedId)
{
    const SplitResult r = SplitMessage(message);
    EXPECT_EQ(r.status, SplitStatus::Complete);
    EXPECT_EQ(r.consumed, message.size());
    EXPECT_EQ(r.header.type, static_cast<std::uint16_t>(expected));
    EXPECT_EQ(r.header.id, expectedId);
    return Bytes(r.body.begin(), r.body.end());
}

// A message of the given type and id around an arbitrary body.
Bytes Wrap(MessageType type, std::uint32_t id, const Bytes& body)
{
    Bytes m;
    const auto length = static_cast<std::uint32_t>(body.size() + 8);
    for (int i = 0; i < 4; ++i)
        m.push_back(static_cast<std::uint8_t>(length >> (8 * i)));
    m.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(type)));
    m.push_back(0);
    m.push_back(0);
    m.push_back(0);
    for (int i = 0; i < 4; ++i)
        m.push_back(static_cast<std::uint8_t>(id >> (8 * i)));
    m.insert(m.end(), body.begin(), body.end());
    return m;
}

TEST(ServerWireGuid, LayoutIsTheComMemoryLayout)
{
    const Bytes expected{0x77, 0x63, 0x90, 0x5C, 0xCF, 0x7D, 0x90, 0x43,
                         0x8A, 0x90, 0x4D, 0x53, 0x6D, 0x72, 0x6F, 0x0E};
    EXPECT_EQ(Bytes(kClsidComm.bytes.begin(), kClsidComm.bytes.end()), expected);
    EXPECT_EQ(kClsidComm.ToString(), "{5C906377-7DCF-4390-8A90-4D536D726F0E}");
    EXPECT_EQ(kIidIZORVProReceive.ToString(), "{15D00A4D-1542-4EA0-9AE3-EC0CC6A3C50C}");
    EXPECT_NE(kIidICommSend, kIidIPROSend);
}

TEST(ServerWireHandshake, HelloAndWelcomeRoundTrip)
{
    HelloBody hello;
    hello.classId = kClsidZORVMngPro;
    hello.interfaceId = kIidIPROSend;
    const Bytes message = EncodeHello(hello);
    ASSERT_EQ(message.size(), 12u + 4 + 4 + 32);
    HelloBody decoded;
    std::string reason;
    ASSERT_TRUE(DecodeHello(BodyOf(message, MessageType::Hello, 0), decoded, reason)) << reason;
    EXPECT_EQ(decoded.magic, kHelloMagic);
    EXPECT_EQ(decoded.version, kProtocolVersion);
    EXPECT_EQ(decoded.classId, kClsidZORVMngPro);
    EXPECT_EQ(decoded.interfaceId, kIidIPROSend);

    WelcomeBody welcome;
    welcome.result = static_cast<std::int32_t>(0x80040154u);
    WelcomeBody back;
    ASSERT_TRUE(DecodeWelcome(BodyOf(EncodeWelcome(welcome), MessageType::Welcome, 0), back, reason)) << reason;
    EXPECT_EQ(back.result, welcome.result);
    EXPECT_EQ(back.version, kProtocolVersion);
}

struct CallRow {
    const char* name;
    ServerKind kind;
    CallRequest call;
};

CallRequest MakeCall(Method method)
{
    CallRequest c;
    c.method = method;
    return c;
}

std::vector<CallRow> CallRows()
{
    std::vector<CallRow> rows;
    CallRequest connect = MakeCall(Method::Connect);
    connect.tag = "SOLLIX";
    rows.push_back({"Connect", ServerKind::Line, connect});
    CallRequest application = MakeCall(Method::Connect);
    application.tag = "Movix \xD0\x9B\xD0\x91"; // UTF-8 passes unchanged
    rows.push_back({"Application", ServerKind::Manager, application});
    CallRequest advise = MakeCall(Method::Advise);
    advise.sinkInterface = kIidICommReceive;
    rows.push_back({"Advise", ServerKind::Line, advise});
    CallRequest unadvise = MakeCall(Method::Unadvise);
    unadvise.cookie = 0xDEADBEEF;
    rows.push_back({"Unadvise", ServerKind::Manager, unadvise});
    rows.push_back({"Unused3", ServerKind::Line, MakeCall(Method::Unused3)});
    CallRequest ggs = MakeCall(Method::ConnectGGS);
    ggs.channel = 5;
    ggs.module = 1;
    ggs.slot = 2;
    ggs.address = 3;
    ggs.mode = 1;
    rows.push_back({"LineConnectGGS", ServerKind::Line, ggs});
    CallRequest mggs = MakeCall(Method::ConnectGGS);
    mggs.channel = 4;
    mggs.mode = 0;
    rows.push_back({"ManagerConnectGGS", ServerKind::Manager, mggs});
    CallRequest dggs = MakeCall(Method::DisconnectGGS);
    dggs.channel = -1;
    dggs.module = 255;
    dggs.slot = 15;
    dggs.address = 127;
    rows.push_back({"LineDisconnectGGS", ServerKind::Line, dggs});
    for (Method m :
         {Method::SendPack, Method::SendPackNoIdent, Method::SendPackDirect, Method::SendPackDirectNoIdent}) {
        CallRequest send = MakeCall(m);
        send.channel = 65536;
        send.kind = 16;
        send.frame = {0x85, 0x09, 0x3F, 0x3F, 0x01, 0x17, 0x00, 0x3A, 0x00, 0x30};
        rows.push_back({"Send", ServerKind::Line, send});
    }
    CallRequest big = MakeCall(Method::SendPack);
    big.frame.assign(kMaxFrameBytes, 0xA5);
    big.kind = 255;
    rows.push_back({"ManagerSendPackLongestFrame", ServerKind::Manager, big});
    CallRequest empty = MakeCall(Method::SendPack);
    rows.push_back({"SendPackEmptyFrame", ServerKind::Line, empty});
    return rows;
}

TEST(ServerWireCall, EveryMethodRoundTrips)
{
    std::uint32_t id = 1;
    for (const CallRow& row : CallRows()) {
        SCOPED_TRACE(std::string(row.name) + " " + MethodName(static_cast<std::uint16_t>(row.call.method), row.kind));
        Bytes message;
        ASSERT_TRUE(EncodeCall(id, row.kind, row.call, message));
        CallRequest decoded;
        std::string reason;
        ASSERT_EQ(DecodeCall(BodyOf(message, MessageType::Call, id), row.kind, decoded, reason), CallDecode::Ok)
            << reason;
        // Fields a method does not carry come back as their defaults.
        CallRequest expected = row.call;
        if (row.kind == ServerKind::Manager && row.call.method == Method::ConnectGGS) {
            expected.module = expected.slot = expected.address = 0;
        }
        EXPECT_EQ(decoded, expected);
        ++id;
    }
}

TEST(ServerWireCall, EncodeRefusesWhatTheWireCannotCarry)
{
    Bytes out{1, 2, 3};
    CallRequest tag = MakeCall(Method::Connect);
    tag.tag.assign(kMaxTagBytes + 1, 'x');
    EXPECT_FALSE(EncodeCall(1, ServerKind::Line, tag, out));
    EXPECT_TRUE(out.empty());
    CallRequest frame = MakeCall(Method::SendPack);
    frame.frame.assign(kMaxFrameBytes + 1, 0);
    EXPECT_FALSE(EncodeCall(1, ServerKind::Line, frame, out));
    // The manager has no direct or unacknowledged sends.
    EXPECT_FALSE(EncodeCall(1, ServerKind::Manager, MakeCall(Method::SendPackDirect), out));
    CallbackRequest cb;
    cb.frame.assign(kMaxFrameBytes + 1, 0);
    EXPECT_FALSE(EncodeCallback(cb, out));
}

TEST(ServerWireReturn, OutValuesTravelOnlyWithSuccess)
{
    CallReply advise{0, 42, 0};
    CallReply back;
    std::string reason;
    ASSERT_TRUE(DecodeReturn(BodyOf(EncodeReturn(9, Method::Advise, advise), MessageType::Return, 9), Method::Advise,
                             back, reason));
    EXPECT_EQ(back, advise);

    CallReply connect{1, 0, -7};
    ASSERT_TRUE(DecodeReturn(BodyOf(EncodeReturn(3, Method::Connect, connect), MessageType::Return, 3), Method::Connect,
                             back, reason));
    EXPECT_EQ(back, connect);

    CallReply failed{static_cast<std::int32_t>(0x80004005u), 99, 99};
    const Bytes body = BodyOf(EncodeReturn(4, Method::Advise, failed), MessageType::Return, 4);
    EXPECT_EQ(body.size(), 4u);
    ASSERT_TRUE(DecodeReturn(body, Method::Advise, back, reason));
    EXPECT_EQ(back.result, failed.result);
    EXPECT_EQ(back.cookie, 0u);
}

TEST(ServerWireCallback, BothSinkMethodsRoundTrip)
{
    CallbackRequest receive;
    receive.cookie = 3;
    receive.method = SinkMethod::ReceivePack;
    receive.channel = 7;
    receive.frame = {0x00, 0x07, 0x01, 0x17, 0x3F, 0x3F, 0x00, 0x1A};
    CallbackRequest notify;
    notify.cookie = 4;
    notify.method = SinkMethod::Notify;
    notify.value = -2;
    for (const CallbackRequest& c : {receive, notify}) {
        Bytes message;
        ASSERT_TRUE(EncodeCallback(c, message));
        CallbackRequest back;
        std::string reason;
        ASSERT_TRUE(DecodeCallback(BodyOf(message, MessageType::Callback, 0), back, reason)) << reason;
        EXPECT_EQ(back, c);
    }
}

TEST(ServerWireSplit, PrefixesNeedMoreAndMessagesFollowEachOther)
{
    CallRequest send = MakeCall(Method::SendPack);
    send.frame = {1, 2, 3, 4, 5, 6, 7};
    Bytes first;
    ASSERT_TRUE(EncodeCall(77, ServerKind::Line, send, first));
    for (std::size_t n = 0; n < first.size(); ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(SplitMessage(std::span(first).first(n)).status, SplitStatus::NeedMore);
    }
    Bytes stream = first;
    const Bytes second = EncodePing(5);
    stream.insert(stream.end(), second.begin(), second.end());
    const SplitResult a = SplitMessage(stream);
    ASSERT_EQ(a.status, SplitStatus::Complete);
    EXPECT_EQ(a.consumed, first.size());
    const SplitResult b = SplitMessage(std::span(stream).subspan(a.consumed));
    ASSERT_EQ(b.status, SplitStatus::Complete);
    EXPECT_EQ(b.header.type, static_cast<std::uint16_t>(MessageType::Ping));
    EXPECT_EQ(b.header.id, 5u);
    std::string reason;
    EXPECT_TRUE(DecodeEmpty(b.body, reason));
}

TEST(ServerWireSplit, DeclaredLengthOutsideItsRangeIsInvalid)
{
    struct Row {
        const char* name;
        Bytes bytes;
    } rows[] = {
        {"zero", {0, 0, 0, 0}},
        {"seven", {7, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0}},
        {"just over the limit", {0x01, 0x10, 0, 0}},
        {"all ones", {0xFF, 0xFF, 0xFF, 0xFF, 0x03, 0x00}},
        {"text", {'H', 'T', 'T', 'P', '/', '1', '.', '1'}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const SplitResult r = SplitMessage(row.bytes);
        EXPECT_EQ(r.status, SplitStatus::Invalid);
        EXPECT_NE(r.reason.find("declared length"), std::string::npos) << r.reason;
    }
    // The largest allowed length is a message, not an error, once it is all there.
    Bytes longest = Wrap(MessageType::Ping, 0, Bytes(kMaxDeclaredLength - 8, 0));
    EXPECT_EQ(SplitMessage(longest).status, SplitStatus::Complete);
}

TEST(ServerWireCall, MalformedBodiesAreRefusedWithAReason)
{
    auto callBody = [](std::uint16_t method, const Bytes& args) {
        Bytes b{static_cast<std::uint8_t>(method & 0xFF), static_cast<std::uint8_t>(method >> 8), 0, 0};
        b.insert(b.end(), args.begin(), args.end());
        return b;
    };
    struct Row {
        const char* name;
        ServerKind kind;
        Bytes body;
        CallDecode expected;
        const char* reasonPart;
    } rows[] = {
        {"empty body", ServerKind::Line, {}, CallDecode::BadArguments, "truncated"},
        {"unknown method", ServerKind::Line, callBody(77, {}), CallDecode::UnknownMethod, "Method 77"},
        {"direct send on the manager", ServerKind::Manager, callBody(12, {}), CallDecode::UnknownMethod,
         "not a method"},
        {"tag count past the body", ServerKind::Line, callBody(3, {5, 0, 'S', 'O'}), CallDecode::BadArguments,
         "runs past"},
        {"tag too long", ServerKind::Line, callBody(3, {0x00, 0x01}), CallDecode::BadArguments, "exceeds"},
        {"send without frame", ServerKind::Line, callBody(10, {1, 0, 0, 0, 16, 0, 0, 0}), CallDecode::BadArguments,
         "truncated"},
        {"frame count too big", ServerKind::Line, callBody(10, {1, 0, 0, 0, 16, 0, 0, 0, 0x01, 0x04}),
         CallDecode::BadArguments, "exceeds"},
        {"bytes left over", ServerKind::Line, callBody(4, {0}), CallDecode::BadArguments, "left over"},
        {"short GGS", ServerKind::Line, callBody(8, {1, 0, 0, 0, 2, 0, 0, 0}), CallDecode::BadArguments, "truncated"},
        {"short unadvise", ServerKind::Manager, callBody(0x0102, {1, 2}), CallDecode::BadArguments, "truncated"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CallRequest out = MakeCall(Method::Unused1);
        out.tag = "kept";
        std::string reason;
        EXPECT_EQ(DecodeCall(row.body, row.kind, out, reason), row.expected);
        EXPECT_NE(reason.find(row.reasonPart), std::string::npos) << reason;
        EXPECT_EQ(out.tag, "kept"); // nothing is half-filled
    }
}

TEST(ServerWireOther, MalformedReturnCallbackAndWelcome)
{
    std::string reason;
    CallReply reply;
    EXPECT_FALSE(DecodeReturn(Bytes{0, 0}, Method::SendPack, reply, reason));
    EXPECT_FALSE(DecodeReturn(Bytes{0, 0, 0, 0}, Method::Advise, reply, reason)); // cookie missing
    EXPECT_FALSE(DecodeReturn(Bytes{0, 0, 0, 0, 1}, Method::SendPack, reply, reason));
    CallbackRequest cb;
    EXPECT_FALSE(DecodeCallback(Bytes{1, 0, 0, 0, 9, 0, 0, 0}, cb, reason));
    EXPECT_NE(reason.find("not a sink method"), std::string::npos);
    EXPECT_FALSE(DecodeCallback(Bytes{1, 0, 0, 0, 3, 0, 0, 0, 1, 0, 0, 0, 3, 0, 1}, cb, reason));
    WelcomeBody welcome;
    EXPECT_FALSE(DecodeWelcome(Bytes{0, 0, 0, 0, 1, 0}, welcome, reason));
    EXPECT_FALSE(DecodeEmpty(Bytes{0}, reason));
}

// Hostile input: every byte of valid messages flipped in every bit, and random streams. The
// decoders must answer (any outcome) without reading outside their input; the sanitizer build
// turns any stray read into a failure.
TEST(ServerWireFuzz, FlippedAndRandomInputNeverMisbehaves)
{
    CallRequest send = MakeCall(Method::SendPack);
    send.frame = {0x00, 0x09, 0x3F, 0x3F, 0x01, 0x17, 0x00, 0x3A, 0x00, 0x30};
    Bytes call;
    ASSERT_TRUE(EncodeCall(11, ServerKind::Line, send, call));
    CallbackRequest cb;
    cb.frame = send.frame;
    Bytes callback;
    ASSERT_TRUE(EncodeCallback(cb, callback));
    std::size_t complete = 0;
    for (const Bytes& original : {call, callback, EncodeReturn(2, Method::Advise, {0, 5, 0})}) {
        for (std::size_t i = 0; i < original.size(); ++i) {
            for (int bit = 0; bit < 8; ++bit) {
                Bytes m = original;
                m[i] = static_cast<std::uint8_t>(m[i] ^ (1u << bit));
                const SplitResult r = SplitMessage(m);
                if (r.status != SplitStatus::Complete)
                    continue;
                ++complete;
                std::string reason;
                CallRequest c;
                CallReply rep;
                CallbackRequest back;
                (void)DecodeCall(r.body, ServerKind::Line, c, reason);
                (void)DecodeCall(r.body, ServerKind::Manager, c, reason);
                (void)DecodeReturn(r.body, Method::Advise, rep, reason);
                (void)DecodeCallback(r.body, back, reason);
            }
        }
    }
    EXPECT_GT(complete, 0u);

    std::mt19937 random(20240611); // fixed seed: the same streams every run
    for (int round = 0; round < 2000; ++round) {
        Bytes stream(random() % 64);
        for (auto& b : stream)
            b = static_cast<std::uint8_t>(random());
        if (stream.size() >= 4 && round % 2 == 0) { // plausible lengths reach the body decoders
            stream[0] = static_cast<std::uint8_t>(8 + random() % 40);
            stream[1] = stream[2] = stream[3] = 0;
        }
        std::size_t offset = 0;
        for (;;) {
            const SplitResult r = SplitMessage(std::span(stream).subspan(offset));
            if (r.status != SplitStatus::Complete)
                break;
            ASSERT_GT(r.consumed, 0u);
            std::string reason;
            CallRequest c;
            CallbackRequest back;
            WelcomeBody w;
            HelloBody h;
            (void)DecodeCall(r.body, ServerKind::Line, c, reason);
            (void)DecodeCallback(r.body, back, reason);
            (void)DecodeWelcome(r.body, w, reason);
            (void)DecodeHello(r.body, h, reason);
            offset += r.consumed;
        }
    }
}

TEST(ServerWireNames, MethodNamesFollowTheInterface)
{
    EXPECT_EQ(MethodName(3, ServerKind::Line), "Connect");
    EXPECT_EQ(MethodName(3, ServerKind::Manager), "Application");
    EXPECT_EQ(MethodName(12, ServerKind::Line), "SendPackDirect");
    EXPECT_EQ(MethodName(500, ServerKind::Line), "Method 500");
    EXPECT_TRUE(IsMethodOf(13, ServerKind::Line));
    EXPECT_FALSE(IsMethodOf(13, ServerKind::Manager));
    EXPECT_FALSE(IsMethodOf(2, ServerKind::Line));
    EXPECT_EQ(MessageTypeName(4), "Return");
    EXPECT_EQ(SinkMethodName(4), "Notify");
    EXPECT_EQ(HexBytes(Bytes{0x00, 0x3F, 0xA5}), "00 3F A5");
}

} // namespace

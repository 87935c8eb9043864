// The server wire in both directions: a message the stream splitter takes and a decoder accepts
// encodes to a whole message of the same length and type that decodes to the same value. (The
// bytes may differ where the wire has room the value does not keep: reserved fields, the id of
// a message that carries none, a reply's fields after a failing result.) The first input byte
// picks the direction and interface.

#include "core/link/server_wire.h"
#include "fuzz/fuzz_check.h"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <span>
#include <string>
#include <vector>

using namespace server_link;

namespace {

// The encoding as the splitter sees it: one whole message, as long as the input's, of its type.
SplitResult Again(const std::vector<std::uint8_t>& out, const SplitResult& in)
{
    const SplitResult r = SplitMessage(out);
    FUZZ_CHECK(r.status == SplitStatus::Complete);
    FUZZ_CHECK(r.consumed == out.size());
    FUZZ_CHECK(r.consumed == in.consumed);
    FUZZ_CHECK(r.header.type == in.header.type);
    return r;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const ServerKind kind = (data[0] & 1) != 0 ? ServerKind::Manager : ServerKind::Line;
    const std::span<const std::uint8_t> in(data + 1, size - 1);
    const SplitResult r = SplitMessage(in);
    if (r.status != SplitStatus::Complete)
        return 0;
    FUZZ_CHECK(r.consumed <= in.size());
    FUZZ_CHECK(r.consumed == kHeaderSize + r.body.size());
    std::string reason;
    switch (static_cast<MessageType>(r.header.type)) {
    case MessageType::Call: {
        // Client to server.
        CallRequest call;
        if (DecodeCall(r.body, kind, call, reason) != CallDecode::Ok)
            return 0;
        std::vector<std::uint8_t> out;
        FUZZ_CHECK(EncodeCall(r.header.id, kind, call, out));
        const SplitResult again = Again(out, r);
        FUZZ_CHECK(again.header.id == r.header.id);
        CallRequest back;
        FUZZ_CHECK(DecodeCall(again.body, kind, back, reason) == CallDecode::Ok);
        FUZZ_CHECK(back == call);
        break;
    }
    case MessageType::Callback: {
        // Server to client.
        CallbackRequest callback;
        if (!DecodeCallback(r.body, callback, reason))
            return 0;
        std::vector<std::uint8_t> out;
        FUZZ_CHECK(EncodeCallback(callback, out));
        const SplitResult again = Again(out, r);
        CallbackRequest back;
        FUZZ_CHECK(DecodeCallback(again.body, back, reason));
        FUZZ_CHECK(back == callback);
        break;
    }
    case MessageType::Return: {
        // A Return is read against the method of its call: the first byte's high bits pick it.
        constexpr Method kMethods[] = {Method::Connect,
                                       Method::Unused1,
                                       Method::Unused2,
                                       Method::Unused3,
                                       Method::Unused4,
                                       Method::ConnectGGS,
                                       Method::DisconnectGGS,
                                       Method::SendPack,
                                       Method::SendPackNoIdent,
                                       Method::SendPackDirect,
                                       Method::SendPackDirectNoIdent,
                                       Method::Advise,
                                       Method::Unadvise};
        const Method method = kMethods[(data[0] >> 1) % std::size(kMethods)];
        if (!IsMethodOf(static_cast<std::uint16_t>(method), kind))
            return 0;
        CallReply reply;
        if (!DecodeReturn(r.body, method, reply, reason))
            return 0;
        const std::vector<std::uint8_t> out = EncodeReturn(r.header.id, method, reply);
        const SplitResult again = Again(out, r);
        FUZZ_CHECK(again.header.id == r.header.id);
        CallReply back;
        FUZZ_CHECK(DecodeReturn(again.body, method, back, reason));
        FUZZ_CHECK(back == reply);
        break;
    }
    case MessageType::Welcome: {
        WelcomeBody welcome;
        if (!DecodeWelcome(r.body, welcome, reason))
            return 0;
        const std::vector<std::uint8_t> out = EncodeWelcome(welcome);
        const SplitResult again = Again(out, r);
        WelcomeBody back;
        FUZZ_CHECK(DecodeWelcome(again.body, back, reason));
        FUZZ_CHECK(back == welcome);
        break;
    }
    case MessageType::Hello: {
        HelloBody hello;
        if (!DecodeHello(r.body, hello, reason))
            return 0;
        const std::vector<std::uint8_t> out = EncodeHello(hello);
        const SplitResult again = Again(out, r);
        HelloBody back;
        FUZZ_CHECK(DecodeHello(again.body, back, reason));
        FUZZ_CHECK(back == hello);
        break;
    }
    default:
        break;
    }
    return 0;
}

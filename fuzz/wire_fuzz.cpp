// The server wire in both directions: a message the stream splitter takes and a decoder accepts
// encodes back to the same bytes. The first input byte picks the direction and interface.

#include "core/link/server_wire.h"
#include "fuzz/fuzz_check.h"

#include <cstddef>
#include <iterator>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

using namespace server_link;

namespace {

std::vector<std::uint8_t> Whole(const SplitResult& r, std::span<const std::uint8_t> in)
{
    return std::vector<std::uint8_t>(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(r.consumed));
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
    const std::vector<std::uint8_t> whole = Whole(r, in);
    std::string reason;
    switch (static_cast<MessageType>(r.header.type)) {
    case MessageType::Call: {
        // Client to server.
        CallRequest call;
        if (DecodeCall(r.body, kind, call, reason) != CallDecode::Ok)
            return 0;
        std::vector<std::uint8_t> out;
        FUZZ_CHECK(EncodeCall(r.header.id, kind, call, out));
        FUZZ_CHECK(out == whole);
        break;
    }
    case MessageType::Callback: {
        // Server to client.
        CallbackRequest callback;
        if (!DecodeCallback(r.body, callback, reason))
            return 0;
        std::vector<std::uint8_t> out;
        FUZZ_CHECK(EncodeCallback(callback, out));
        FUZZ_CHECK(out == whole);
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
        FUZZ_CHECK(EncodeReturn(r.header.id, method, reply) == whole);
        break;
    }
    case MessageType::Welcome: {
        WelcomeBody welcome;
        if (!DecodeWelcome(r.body, welcome, reason))
            return 0;
        FUZZ_CHECK(EncodeWelcome(welcome) == whole);
        break;
    }
    case MessageType::Hello: {
        HelloBody hello;
        if (!DecodeHello(r.body, hello, reason))
            return 0;
        FUZZ_CHECK(EncodeHello(hello) == whole);
        break;
    }
    default:
        break;
    }
    return 0;
}

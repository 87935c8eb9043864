#include "core/link/server_wire.h"

#include "core/bus/wire_reader.h"

#include <cstdio>
#include <utility>

namespace server_link {

namespace {

class Writer {
public:
    explicit Writer(MessageType type, std::uint32_t id)
    {
        m_Out.resize(kLengthFieldSize); // the length is patched in by Finish
        U16(static_cast<std::uint16_t>(type));
        U16(0);
        U32(id);
    }

    void U8(std::uint8_t v) { m_Out.push_back(v); }
    void U16(std::uint16_t v)
    {
        m_Out.push_back(static_cast<std::uint8_t>(v & 0xFF));
        m_Out.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    void U32(std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            m_Out.push_back(static_cast<std::uint8_t>((v >> (8 * i)) & 0xFF));
    }
    void I32(std::int32_t v) { U32(static_cast<std::uint32_t>(v)); }
    void Raw(std::span<const std::uint8_t> bytes) { m_Out.insert(m_Out.end(), bytes.begin(), bytes.end()); }
    void Id(const Guid& g) { Raw(g.bytes); }
    void Counted(std::span<const std::uint8_t> bytes)
    {
        U16(static_cast<std::uint16_t>(bytes.size()));
        Raw(bytes);
    }

    std::vector<std::uint8_t> Finish()
    {
        const auto length = static_cast<std::uint32_t>(m_Out.size() - kLengthFieldSize);
        for (int i = 0; i < 4; ++i)
            m_Out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>((length >> (8 * i)) & 0xFF);
        return std::move(m_Out);
    }

private:
    std::vector<std::uint8_t> m_Out;
};

// Little-endian fields over the one bounds-checked reader; its error flag is sticky, so a
// decoder reads everything and checks once.
std::uint16_t ReadU16(WireReader& r)
{
    const std::uint16_t lo = r.Byte();
    const std::uint16_t hi = r.Byte();
    return static_cast<std::uint16_t>(lo | (hi << 8));
}

std::uint32_t ReadU32(WireReader& r)
{
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= static_cast<std::uint32_t>(r.Byte()) << (8 * i);
    return v;
}

std::int32_t ReadI32(WireReader& r) { return static_cast<std::int32_t>(ReadU32(r)); }

Guid ReadGuid(WireReader& r)
{
    Guid g;
    const auto part = r.Take(g.bytes.size());
    if (part.size() == g.bytes.size())
        std::copy(part.begin(), part.end(), g.bytes.begin());
    return g;
}

// A u16 count and that many bytes, refused above `limit`.
bool ReadCounted(WireReader& r, std::size_t limit, std::vector<std::uint8_t>& out, const char* what,
                 std::string& reason)
{
    const std::size_t count = ReadU16(r);
    if (!r.Ok()) {
        reason = std::string("truncated ") + what + " count";
        return false;
    }
    if (count > limit) {
        reason = std::string(what) + " of " + std::to_string(count) + " bytes exceeds " + std::to_string(limit);
        return false;
    }
    const auto part = r.Take(count);
    if (!r.Ok()) {
        reason = std::string(what) + " of " + std::to_string(count) + " bytes runs past the body";
        return false;
    }
    out.assign(part.begin(), part.end());
    return true;
}

bool Finished(const WireReader& r, const char* what, std::string& reason)
{
    if (!r.Ok()) {
        reason = std::string("truncated ") + what;
        return false;
    }
    if (!r.AtEnd()) {
        reason = std::to_string(r.Remaining()) + " bytes left over after " + what;
        return false;
    }
    return true;
}

// The end of every decoder: all of the body read and nothing left over; only then is the
// decoded value handed out, so a refused body leaves `out` as it was.
template <class T> bool Deliver(const WireReader& r, const char* what, T& decoded, T& out, std::string& reason)
{
    if (!Finished(r, what, reason))
        return false;
    out = std::move(decoded);
    return true;
}

bool IsLineOnly(Method m)
{
    return m == Method::SendPackNoIdent || m == Method::SendPackDirect || m == Method::SendPackDirectNoIdent;
}

bool KnownMethod(std::uint16_t method)
{
    return (method >= static_cast<std::uint16_t>(Method::Connect) &&
            method <= static_cast<std::uint16_t>(Method::SendPackDirectNoIdent)) ||
        method == static_cast<std::uint16_t>(Method::Advise) || method == static_cast<std::uint16_t>(Method::Unadvise);
}

} // namespace

std::string Guid::ToString() const
{
    char text[39];
    std::snprintf(text, sizeof text, "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", bytes[3],
                  bytes[2], bytes[1], bytes[0], bytes[5], bytes[4], bytes[7], bytes[6], bytes[8], bytes[9], bytes[10],
                  bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
    return text;
}

const char* ServerKindName(ServerKind kind) { return kind == ServerKind::Line ? "line" : "manager"; }

const Guid& ClassOf(ServerKind kind) { return kind == ServerKind::Line ? kClsidComm : kClsidZORVMngPro; }
const Guid& InterfaceOf(ServerKind kind) { return kind == ServerKind::Line ? kIidICommSend : kIidIPROSend; }
const Guid& SinkInterfaceOf(ServerKind kind)
{
    return kind == ServerKind::Line ? kIidICommReceive : kIidIZORVProReceive;
}

std::string MessageTypeName(std::uint16_t type)
{
    switch (static_cast<MessageType>(type)) {
    case MessageType::Hello:
        return "Hello";
    case MessageType::Welcome:
        return "Welcome";
    case MessageType::Call:
        return "Call";
    case MessageType::Return:
        return "Return";
    case MessageType::Callback:
        return "Callback";
    case MessageType::Ping:
        return "Ping";
    case MessageType::Pong:
        return "Pong";
    }
    return "Type " + std::to_string(type);
}

std::string MethodName(std::uint16_t method, ServerKind kind)
{
    switch (static_cast<Method>(method)) {
    case Method::Connect:
        return kind == ServerKind::Line ? "Connect" : "Application";
    case Method::Unused1:
        return "Unused1";
    case Method::Unused2:
        return "Unused2";
    case Method::Unused3:
        return "Unused3";
    case Method::Unused4:
        return "Unused4";
    case Method::ConnectGGS:
        return "ConnectGGS";
    case Method::DisconnectGGS:
        return "DisconnectGGS";
    case Method::SendPack:
        return "SendPack";
    case Method::SendPackNoIdent:
        return "SendPackNoIdent";
    case Method::SendPackDirect:
        return "SendPackDirect";
    case Method::SendPackDirectNoIdent:
        return "SendPackDirectNoIdent";
    case Method::Advise:
        return "Advise";
    case Method::Unadvise:
        return "Unadvise";
    }
    return "Method " + std::to_string(method);
}

bool IsMethodOf(std::uint16_t method, ServerKind kind)
{
    if (!KnownMethod(method))
        return false;
    return kind == ServerKind::Line || !IsLineOnly(static_cast<Method>(method));
}

std::string SinkMethodName(std::uint16_t method)
{
    switch (static_cast<SinkMethod>(method)) {
    case SinkMethod::ReceivePack:
        return "ReceivePack";
    case SinkMethod::Notify:
        return "Notify";
    }
    return "Sink method " + std::to_string(method);
}

SplitResult SplitMessage(std::span<const std::uint8_t> buffer)
{
    SplitResult result;
    if (buffer.size() < kLengthFieldSize)
        return result;
    WireReader r(buffer);
    const std::uint32_t declared = ReadU32(r);
    if (declared < kMinDeclaredLength || declared > kMaxDeclaredLength) {
        result.status = SplitStatus::Invalid;
        result.header.declaredLength = declared;
        result.reason = "declared length " + std::to_string(declared) + " outside " +
            std::to_string(kMinDeclaredLength) + ".." + std::to_string(kMaxDeclaredLength);
        return result;
    }
    const std::size_t total = kLengthFieldSize + declared;
    if (buffer.size() < total)
        return result;
    result.header.declaredLength = declared;
    result.header.type = ReadU16(r);
    (void)ReadU16(r); // reserved
    result.header.id = ReadU32(r);
    result.body = buffer.subspan(kHeaderSize, total - kHeaderSize);
    result.consumed = total;
    result.status = SplitStatus::Complete;
    return result;
}

std::vector<std::uint8_t> EncodeHello(const HelloBody& hello)
{
    Writer w(MessageType::Hello, 0);
    w.Raw(hello.magic);
    w.U16(hello.version);
    w.U16(0);
    w.Id(hello.classId);
    w.Id(hello.interfaceId);
    return w.Finish();
}

std::vector<std::uint8_t> EncodeWelcome(const WelcomeBody& welcome)
{
    Writer w(MessageType::Welcome, 0);
    w.I32(welcome.result);
    w.U16(welcome.version);
    w.U16(0);
    return w.Finish();
}

bool EncodeCall(std::uint32_t id, ServerKind kind, const CallRequest& call, std::vector<std::uint8_t>& out)
{
    out.clear();
    const auto method = static_cast<std::uint16_t>(call.method);
    if (!IsMethodOf(method, kind) || call.tag.size() > kMaxTagBytes || call.frame.size() > kMaxFrameBytes)
        return false;
    Writer w(MessageType::Call, id);
    w.U16(method);
    w.U16(0);
    switch (call.method) {
    case Method::Advise:
        w.Id(call.sinkInterface);
        break;
    case Method::Unadvise:
        w.U32(call.cookie);
        break;
    case Method::Connect:
        w.Counted(std::span(reinterpret_cast<const std::uint8_t*>(call.tag.data()), call.tag.size()));
        break;
    case Method::Unused1:
    case Method::Unused2:
    case Method::Unused3:
    case Method::Unused4:
        break;
    case Method::ConnectGGS:
    case Method::DisconnectGGS:
        w.I32(call.channel);
        if (kind == ServerKind::Line) {
            w.I32(call.module);
            w.I32(call.slot);
            w.I32(call.address);
        }
        if (call.method == Method::ConnectGGS)
            w.I32(call.mode);
        break;
    case Method::SendPack:
    case Method::SendPackNoIdent:
    case Method::SendPackDirect:
    case Method::SendPackDirectNoIdent:
        w.I32(call.channel);
        w.I32(call.kind);
        w.Counted(call.frame);
        break;
    }
    out = w.Finish();
    return true;
}

std::vector<std::uint8_t> EncodeReturn(std::uint32_t id, Method method, const CallReply& reply)
{
    Writer w(MessageType::Return, id);
    w.I32(reply.result);
    if (reply.result >= 0) {
        if (method == Method::Advise)
            w.U32(reply.cookie);
        else if (method == Method::Connect)
            w.I32(reply.value);
    }
    return w.Finish();
}

bool EncodeCallback(const CallbackRequest& callback, std::vector<std::uint8_t>& out)
{
    out.clear();
    if (callback.frame.size() > kMaxFrameBytes)
        return false;
    Writer w(MessageType::Callback, 0);
    w.U32(callback.cookie);
    w.U16(static_cast<std::uint16_t>(callback.method));
    w.U16(0);
    if (callback.method == SinkMethod::ReceivePack) {
        w.I32(callback.channel);
        w.Counted(callback.frame);
    } else {
        w.I32(callback.value);
    }
    out = w.Finish();
    return true;
}

std::vector<std::uint8_t> EncodePing(std::uint32_t id) { return Writer(MessageType::Ping, id).Finish(); }
std::vector<std::uint8_t> EncodePong(std::uint32_t id) { return Writer(MessageType::Pong, id).Finish(); }

bool DecodeHello(std::span<const std::uint8_t> body, HelloBody& out, std::string& reason)
{
    WireReader r(body);
    HelloBody h;
    const auto magic = r.Take(h.magic.size());
    if (magic.size() == h.magic.size())
        std::copy(magic.begin(), magic.end(), h.magic.begin());
    h.version = ReadU16(r);
    (void)ReadU16(r);
    h.classId = ReadGuid(r);
    h.interfaceId = ReadGuid(r);
    return Deliver(r, "Hello", h, out, reason);
}

bool DecodeWelcome(std::span<const std::uint8_t> body, WelcomeBody& out, std::string& reason)
{
    WireReader r(body);
    WelcomeBody w;
    w.result = ReadI32(r);
    w.version = ReadU16(r);
    (void)ReadU16(r);
    return Deliver(r, "Welcome", w, out, reason);
}

CallDecode DecodeCall(std::span<const std::uint8_t> body, ServerKind kind, CallRequest& out, std::string& reason)
{
    WireReader r(body);
    const std::uint16_t method = ReadU16(r);
    (void)ReadU16(r);
    if (!r.Ok()) {
        reason = "truncated Call header";
        return CallDecode::BadArguments;
    }
    if (!IsMethodOf(method, kind)) {
        reason = MethodName(method, kind) + " is not a method of the " + ServerKindName(kind) + " server";
        return CallDecode::UnknownMethod;
    }
    CallRequest c;
    c.method = static_cast<Method>(method);
    const std::string what = MethodName(method, kind);
    switch (c.method) {
    case Method::Advise:
        c.sinkInterface = ReadGuid(r);
        break;
    case Method::Unadvise:
        c.cookie = ReadU32(r);
        break;
    case Method::Connect: {
        std::vector<std::uint8_t> tag;
        if (!ReadCounted(r, kMaxTagBytes, tag, "program tag", reason))
            return CallDecode::BadArguments;
        c.tag.assign(tag.begin(), tag.end());
        break;
    }
    case Method::Unused1:
    case Method::Unused2:
    case Method::Unused3:
    case Method::Unused4:
        break;
    case Method::ConnectGGS:
    case Method::DisconnectGGS:
        c.channel = ReadI32(r);
        if (kind == ServerKind::Line) {
            c.module = ReadI32(r);
            c.slot = ReadI32(r);
            c.address = ReadI32(r);
        }
        if (c.method == Method::ConnectGGS)
            c.mode = ReadI32(r);
        break;
    case Method::SendPack:
    case Method::SendPackNoIdent:
    case Method::SendPackDirect:
    case Method::SendPackDirectNoIdent:
        c.channel = ReadI32(r);
        c.kind = ReadI32(r);
        if (!r.Ok()) {
            reason = "truncated " + what + " arguments";
            return CallDecode::BadArguments;
        }
        if (!ReadCounted(r, kMaxFrameBytes, c.frame, "frame", reason))
            return CallDecode::BadArguments;
        break;
    }
    return Deliver(r, (what + " arguments").c_str(), c, out, reason) ? CallDecode::Ok : CallDecode::BadArguments;
}

bool DecodeReturn(std::span<const std::uint8_t> body, Method method, CallReply& out, std::string& reason)
{
    WireReader r(body);
    CallReply reply;
    reply.result = ReadI32(r);
    if (r.Ok() && reply.result >= 0) {
        if (method == Method::Advise)
            reply.cookie = ReadU32(r);
        else if (method == Method::Connect)
            reply.value = ReadI32(r);
    }
    return Deliver(r, "Return", reply, out, reason);
}

bool DecodeCallback(std::span<const std::uint8_t> body, CallbackRequest& out, std::string& reason)
{
    WireReader r(body);
    CallbackRequest c;
    c.cookie = ReadU32(r);
    const std::uint16_t method = ReadU16(r);
    (void)ReadU16(r);
    if (!r.Ok()) {
        reason = "truncated Callback header";
        return false;
    }
    if (method == static_cast<std::uint16_t>(SinkMethod::ReceivePack)) {
        c.method = SinkMethod::ReceivePack;
        c.channel = ReadI32(r);
        if (!r.Ok()) {
            reason = "truncated ReceivePack arguments";
            return false;
        }
        if (!ReadCounted(r, kMaxFrameBytes, c.frame, "frame", reason))
            return false;
    } else if (method == static_cast<std::uint16_t>(SinkMethod::Notify)) {
        c.method = SinkMethod::Notify;
        c.value = ReadI32(r);
    } else {
        reason = SinkMethodName(method) + " is not a sink method";
        return false;
    }
    return Deliver(r, "Callback", c, out, reason);
}

bool DecodeEmpty(std::span<const std::uint8_t> body, std::string& reason)
{
    if (!body.empty()) {
        reason = std::to_string(body.size()) + " bytes in a body that must be empty";
        return false;
    }
    return true;
}

std::string HexBytes(std::span<const std::uint8_t> bytes)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(bytes.size() * 3);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0)
            text.push_back(' ');
        text.push_back(kDigits[bytes[i] >> 4]);
        text.push_back(kDigits[bytes[i] & 0x0F]);
    }
    return text;
}

} // namespace server_link

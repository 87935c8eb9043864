#pragma once

// Messages of the server link over TCP (docs/server-link.md): a u32 length, then type, id and
// body. Encoding and decoding are pure functions; the transport lives in
// core/link/server_client.* (client) and peers/ (stand-in servers).

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace server_link {

// --- Class and interface identifiers ------------------------------------------------------

// A GUID in the COM memory layout: Data1 u32, Data2 u16, Data3 u16 little-endian, Data4 as
// written. That is also its layout on the wire.
struct Guid {
    std::array<std::uint8_t, 16> bytes{};

    // "{5C906377-7DCF-4390-8A90-4D536D726F0E}"
    std::string ToString() const;
    bool operator==(const Guid&) const = default;
};

namespace detail {
consteval std::uint8_t HexNibble(char c)
{
    if (c >= '0' && c <= '9')
        return static_cast<std::uint8_t>(c - '0');
    if (c >= 'A' && c <= 'F')
        return static_cast<std::uint8_t>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f')
        return static_cast<std::uint8_t>(c - 'a' + 10);
    throw "not a hexadecimal digit";
}
consteval std::uint8_t HexByte(std::string_view s, std::size_t at)
{
    return static_cast<std::uint8_t>((HexNibble(s[at]) << 4) | HexNibble(s[at + 1]));
}
} // namespace detail

// Compile-time GUID from its registry text; a malformed text does not compile.
consteval Guid GuidFromText(std::string_view s)
{
    if (s.size() != 38 || s[0] != '{' || s[9] != '-' || s[14] != '-' || s[19] != '-' || s[24] != '-' || s[37] != '}')
        throw "malformed GUID text";
    Guid g;
    // Data1, Data2 and Data3 are stored little-endian.
    constexpr std::size_t data1[] = {7, 5, 3, 1};
    for (std::size_t i = 0; i < 4; ++i)
        g.bytes[i] = detail::HexByte(s, data1[i]);
    g.bytes[4] = detail::HexByte(s, 12);
    g.bytes[5] = detail::HexByte(s, 10);
    g.bytes[6] = detail::HexByte(s, 17);
    g.bytes[7] = detail::HexByte(s, 15);
    g.bytes[8] = detail::HexByte(s, 20);
    g.bytes[9] = detail::HexByte(s, 22);
    for (std::size_t i = 0; i < 6; ++i)
        g.bytes[10 + i] = detail::HexByte(s, 25 + 2 * i);
    return g;
}

// The identifiers are the servers': a server refuses a class or interface it does not serve.
inline constexpr Guid kClsidComm = GuidFromText("{5C906377-7DCF-4390-8A90-4D536D726F0E}");
inline constexpr Guid kIidICommSend = GuidFromText("{E3990688-5F54-4FE0-9529-21CCF07D6BD5}");
inline constexpr Guid kIidICommReceive = GuidFromText("{5CF864B4-A2A0-4C29-A6A7-E9BFD6F87AF9}");
inline constexpr Guid kClsidZORVMngPro = GuidFromText("{A6479374-0D10-43A6-A414-DEBA7E4C2134}");
inline constexpr Guid kIidIPROSend = GuidFromText("{2DE055B7-1650-4F19-9D95-5D8B4348E81B}");
inline constexpr Guid kIidIZORVProReceive = GuidFromText("{15D00A4D-1542-4EA0-9AE3-EC0CC6A3C50C}");

// Which of the two servers: the interface of a connection decides how a call's arguments read.
enum class ServerKind { Line, Manager };

const char* ServerKindName(ServerKind kind);
// The class, interface and sink interface each server serves.
const Guid& ClassOf(ServerKind kind);
const Guid& InterfaceOf(ServerKind kind);
const Guid& SinkInterfaceOf(ServerKind kind);

// --- Framing ------------------------------------------------------------------------------

inline constexpr std::size_t kLengthFieldSize = 4;
inline constexpr std::size_t kHeaderSize = 12;         // length, type, reserved, id
inline constexpr std::uint32_t kMinDeclaredLength = 8; // type, reserved and id
// A larger declared length is garbage, not a big message: nothing the link sends comes near it.
inline constexpr std::uint32_t kMaxDeclaredLength = 4096;
inline constexpr std::size_t kMaxTagBytes = 255;
inline constexpr std::size_t kMaxFrameBytes = 1024;
inline constexpr std::uint16_t kProtocolVersion = 1;
inline constexpr std::array<std::uint8_t, 4> kHelloMagic = {'Z', 'S', 'L', 'K'};

// Message types. Append only: the values are the wire's.
enum class MessageType : std::uint16_t {
    Hello = 1,
    Welcome = 2,
    Call = 3,
    Return = 4,
    Callback = 5,
    Ping = 6,
    Pong = 7,
};
std::string MessageTypeName(std::uint16_t type);

// Method numbers: an interface method's place in its method table after the three IUnknown
// methods; the connection-point calls have numbers of their own. Append only.
enum class Method : std::uint16_t {
    Connect = 3, // IPROSend::Application on the manager
    Unused1 = 4,
    Unused2 = 5,
    Unused3 = 6,
    Unused4 = 7,
    ConnectGGS = 8,
    DisconnectGGS = 9,
    SendPack = 10,
    SendPackNoIdent = 11,       // line server only
    SendPackDirect = 12,        // line server only
    SendPackDirectNoIdent = 13, // line server only
    Advise = 0x0101,
    Unadvise = 0x0102,
};
// "SendPack", "Application" (Connect on the manager), "Method 77" for others.
std::string MethodName(std::uint16_t method, ServerKind kind);
// Whether the interface of `kind` has the method.
bool IsMethodOf(std::uint16_t method, ServerKind kind);

// Sink methods of ICommReceive and IZORVProReceive, numbered like the interface methods.
enum class SinkMethod : std::uint16_t {
    ReceivePack = 3,
    Notify = 4,
};
std::string SinkMethodName(std::uint16_t method);

struct MessageHeader {
    std::uint32_t declaredLength = 0;
    std::uint16_t type = 0;
    std::uint32_t id = 0;
};

enum class SplitStatus { Complete, NeedMore, Invalid };

// One step of cutting a byte stream into messages.
struct SplitResult {
    SplitStatus status = SplitStatus::NeedMore;
    MessageHeader header;
    std::span<const std::uint8_t> body; // Complete: the body (after the 12 header bytes)
    std::size_t consumed = 0;           // Complete: bytes of this message
    std::string reason;                 // Invalid: why; the stream cannot be resynchronised
};

// Looks at the front of `buffer`: a whole message, more bytes needed, or a declared length
// outside 8..4096 (which no later byte can repair).
SplitResult SplitMessage(std::span<const std::uint8_t> buffer);

// --- Message bodies -----------------------------------------------------------------------

struct HelloBody {
    std::array<std::uint8_t, 4> magic = kHelloMagic;
    std::uint16_t version = kProtocolVersion;
    Guid classId;
    Guid interfaceId;

    bool operator==(const HelloBody&) const = default;
};

struct WelcomeBody {
    std::int32_t result = 0; // HRESULT
    std::uint16_t version = kProtocolVersion;

    bool operator==(const WelcomeBody&) const = default;
};

// Arguments of a call; which fields a method uses is the method table of the protocol page.
struct CallRequest {
    Method method = Method::SendPack;
    std::string tag;          // Connect / Application
    Guid sinkInterface;       // Advise
    std::uint32_t cookie = 0; // Unadvise
    std::int32_t channel = 0; // line channel or manager index
    std::int32_t module = 0;
    std::int32_t slot = 0;
    std::int32_t address = 0;
    std::int32_t mode = 0;
    std::int32_t kind = 0; // the frame's kind byte, widened
    std::vector<std::uint8_t> frame;

    bool operator==(const CallRequest&) const = default;
};

struct CallReply {
    std::int32_t result = 0;  // HRESULT
    std::uint32_t cookie = 0; // Advise, when result is not negative
    std::int32_t value = 0;   // ICommSend::Connect's out value, when result is not negative

    bool operator==(const CallReply&) const = default;
};

struct CallbackRequest {
    std::uint32_t cookie = 0;
    SinkMethod method = SinkMethod::ReceivePack;
    std::int32_t channel = 0; // ReceivePack: channel or manager index
    std::vector<std::uint8_t> frame;
    std::int32_t value = 0; // Notify

    bool operator==(const CallbackRequest&) const = default;
};

// Whole messages, length field included.
std::vector<std::uint8_t> EncodeHello(const HelloBody& hello);
std::vector<std::uint8_t> EncodeWelcome(const WelcomeBody& welcome);
// False when a field is out of its range (tag or frame too long); `out` is left empty.
bool EncodeCall(std::uint32_t id, ServerKind kind, const CallRequest& call, std::vector<std::uint8_t>& out);
std::vector<std::uint8_t> EncodeReturn(std::uint32_t id, Method method, const CallReply& reply);
bool EncodeCallback(const CallbackRequest& callback, std::vector<std::uint8_t>& out);
std::vector<std::uint8_t> EncodePing(std::uint32_t id);
std::vector<std::uint8_t> EncodePong(std::uint32_t id);

// Body decoders: true when the body is exactly one well-formed value; else false and `reason`.
bool DecodeHello(std::span<const std::uint8_t> body, HelloBody& out, std::string& reason);
bool DecodeWelcome(std::span<const std::uint8_t> body, WelcomeBody& out, std::string& reason);
enum class CallDecode {
    Ok,
    UnknownMethod, // a method number the interface does not have: answer E_NOTIMPL
    BadArguments,  // arguments that do not decode: answer E_INVALIDARG
};
CallDecode DecodeCall(std::span<const std::uint8_t> body, ServerKind kind, CallRequest& out, std::string& reason);
bool DecodeReturn(std::span<const std::uint8_t> body, Method method, CallReply& out, std::string& reason);
bool DecodeCallback(std::span<const std::uint8_t> body, CallbackRequest& out, std::string& reason);
// An empty body (Ping, Pong).
bool DecodeEmpty(std::span<const std::uint8_t> body, std::string& reason);

// Hex dump "00 09 3F" for logs and call records.
std::string HexBytes(std::span<const std::uint8_t> bytes);

} // namespace server_link

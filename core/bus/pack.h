#pragma once

// Lift-bus packs: up to 63 six-bit bytes (sextets).
//   0-1 source (module, slot) pair, 2-3 destination pair, 4 reserved, 5 command, 6.. by command.
// The length byte that precedes a pack inside a frame belongs to the frame (core/bus/pack_frame.h).

#include <array>
#include <cstdint>
#include <span>
#include <string>

// Command codes (pack byte 5). Append only: the values are the wire's and appear in logs.
enum class PackCommand : int {
    NodeInfo = 8,     // node information, the answer to NodeInfoRequest
    MemoryReply = 13, // answer to MemoryRequest: status and data as octets
    SlotAnswer = 14,  // answer of a slot's own equipment
    SlotReport = 24,  // a slot reports itself
    StateReply = 25,  // state reply (flags and extra word)
    DeviceReply = 26, // device answer to DeviceRequest; 7-bit address, 5-bit sub-command
    MainState = 28,
    RawReport = 29, // raw state report: info, address, sub-command, 4k flags, extra byte
    RawReply = 30,  // raw state reply, as RawReport; may be a refusal
    Notice = 31,    // notice: kind, then a value in up to six sextets
    Restart = 39,
    NodeInfoRequest = 40,
    ParameterWord = 42, // node parameter word read or write
    MemoryRequest = 45, // memory read or write, 12-bit address
    Subscription = 46,  // state subscription; the slot's own equipment requests
    ExcludeUnit = 49,
    SlotReportRequest = 56,
    UnitRequest = 57,
    DeviceRequest = 58,  // request to a device; 7-bit address, 5-bit sub-command
    InfoReport = 61,     // as RawReport without state
    InfoReply = 62,      // as RawReply without state
    ParameterReply = 10, // answer to ParameterWord: word number and value
};

// Name of a command code for logs: "StateReply", or "Command 77" for a code not listed.
std::string PackCommandName(int command);
// Whether the command has a name of its own in PackCommandName.
bool IsNamedPackCommand(int command) noexcept;

// --- Sextet encodings -------------------------------------------------------------------

// An 8-bit value with a 4-bit one in two sextets.
struct SextetPair {
    std::uint8_t first;
    std::uint8_t second;
};

struct PairValue {
    int value;  // 8 bits
    int nibble; // 4 bits
};

constexpr SextetPair PackPair(int value, int nibble) noexcept
{
    return {static_cast<std::uint8_t>((value >> 2) & 0x3F),
            static_cast<std::uint8_t>(((value & 3) << 4) | (nibble & 0x0F))};
}

constexpr PairValue UnpackPair(std::uint8_t first, std::uint8_t second) noexcept
{
    return {((first & 0x3F) << 2) | ((second >> 4) & 3), second & 0x0F};
}

// Three octets in four sextets, least significant bits first.
constexpr std::array<std::uint8_t, 4> PackOctets(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2) noexcept
{
    return {static_cast<std::uint8_t>(b0 & 0x3F), static_cast<std::uint8_t>(((b1 & 0x0F) << 2) | (b0 >> 6)),
            static_cast<std::uint8_t>(((b2 & 0x03) << 4) | (b1 >> 4)), static_cast<std::uint8_t>(b2 >> 2)};
}

constexpr std::array<std::uint8_t, 3> UnpackOctets(std::uint8_t s0, std::uint8_t s1, std::uint8_t s2,
                                                   std::uint8_t s3) noexcept
{
    return {static_cast<std::uint8_t>((s0 & 0x3F) | (s1 << 6)),
            static_cast<std::uint8_t>(((s1 >> 2) & 0x0F) | (s2 << 4)),
            static_cast<std::uint8_t>(((s2 >> 4) & 3) | (s3 << 2))};
}

// --- Device state -----------------------------------------------------------------------

// State flags of a lift unit: flag n is bit (n mod 6) of byte (n div 6).
struct CDevState {
    static constexpr int kMaxBytes = 48;
    static constexpr int kOriginNone = 0;
    static constexpr int kOriginRaw = 1;   // from a raw report (29/30): one extra byte
    static constexpr int kOriginReply = 2; // from a state reply (25/26): 16-bit extra word

    // Flag numbers with a meaning of their own.
    static constexpr int kFlagNoInformation = 40; // extra bit 12
    static constexpr int kFlagNoLink = 41;        // extra bit 13

    int m_Count = 0; // state bytes held: 0, 4, 8, ..., 48
    std::array<std::uint8_t, kMaxBytes> m_Flags{};
    int m_Origin = kOriginNone;
    std::uint16_t m_Extra = 0; // bits 0-5 in its low sextet, bits 8-13 in its high sextet

    void Clear() noexcept;
    // From the bytes after a state reply's address pair: 6 (4 flags + extra word) or 10 (8 + word).
    bool SetFromReply(std::span<const std::uint8_t> bytes) noexcept;
    // From the bytes after a raw report's sub-command: 4k flag bytes (k = 1..12) and one extra byte.
    bool SetFromRaw(std::span<const std::uint8_t> bytes) noexcept;
    // A reply that says "no information" or "no link" carries no valid flags.
    void ClearIfNoData() noexcept;
    bool Test(int flag) const noexcept;
    // State bytes, count, origin and extra word of `other`; the state bytes it lacks cleared.
    void CopyFrom(const CDevState& other) noexcept;

    bool operator==(const CDevState&) const = default;
};

// --- Pack -------------------------------------------------------------------------------

class CPack {
public:
    static constexpr int kMaxLength = 63;
    static constexpr int kNoKind = 255;
    static constexpr int kNoTail = -1;
    static constexpr int kMaxCommandData = 54;     // 8 + 54 = 62 bytes
    static constexpr int kMaxCommandDataTail = 53; // 8 + 53 + 2 = 63 bytes
    static constexpr int kMaxShortData = kMaxLength - 6;
    static constexpr int kMaxMemoryWrite = 33;      // bytes of one memory write
    static constexpr int kMemoryWrongCommand = 128; // GetMemoryData on a pack of another command
    // Notice codes (command 31, kind 1) with a meaning of their own.
    static constexpr int kNoticeKindCode = 1;
    static constexpr std::int64_t kNoNotice = -1;     // NoticeCode of any other pack
    static constexpr std::int64_t kNoticeBusy = 1;    // the slot's equipment is busy (its voice link is up)
    static constexpr std::int64_t kNoticeReady = 2;   // the slot's equipment is ready again
    static constexpr std::int64_t kNoticeRestart = 9; // the node has restarted

    CPack() noexcept { Clear(); }

    void Clear() noexcept;

    // A received pack: false (pack left empty) for 64 bytes or more.
    bool Parse(std::span<const std::uint8_t> bytes) noexcept;
    // Fills the decoded fields from the bytes.
    void Decode() noexcept;

    // The 7-byte short request; command and data byte are stored as given.
    void BuildShort(int dstModule, int dstSlot, int srcModule, int srcSlot, PackCommand command, int data) noexcept;
    // Short request with a data block (6 + n bytes); false (pack empty) above 57 data bytes.
    bool BuildShort(int dstModule, int dstSlot, int srcModule, int srcSlot, PackCommand command,
                    std::span<const std::uint8_t> data) noexcept;
    // Generic request: header, pair (address, sub-command), data sextets, optional tail 0..255
    // (any other value: none). False, and the pack left empty, when the data does not fit into
    // 63 bytes: more than 54 data bytes, or more than 53 with a tail.
    bool BuildCommand(int dstModule, int dstSlot, int srcModule, int srcSlot, int address, PackCommand command,
                      int subCommand, std::span<const std::uint8_t> data, int tail = kNoTail) noexcept;
    // Command 45. A write carries count bytes of data as octets (the last group padded with
    // zeros). False, and the pack left empty, for a count outside 0..63, or a write of more than
    // 33 bytes or with fewer data bytes than count.
    bool BuildMemoryRequest(int dstModule, int dstSlot, int srcModule, int srcSlot, bool write, int address, int count,
                            std::span<const std::uint8_t> data = {}) noexcept;

    // Command and data bytes copied unchanged from byte 6 (6 + n bytes). False, and the pack
    // left empty, above 57 data bytes.
    bool BuildRaw(int dstModule, int dstSlot, int srcModule, int srcSlot, PackCommand command,
                  std::span<const std::uint8_t> data = {}) noexcept;
    // Notice (31), kind 1, the code in sextets least significant first, as many as up to the
    // highest non-zero one (none for code 0, at most six): 7 + groups bytes.
    void BuildNotice(int dstModule, int dstSlot, int srcModule, int srcSlot, std::int64_t code) noexcept;
    // Loader request (46): byte 6 = value, the request bytes from byte 7. False, and the pack
    // left empty, above 56 request bytes.
    bool BuildIapPack(int dstModule, int dstSlot, int srcModule, int srcSlot, int value,
                      std::span<const std::uint8_t> data) noexcept;
    // The payload of a loader answer, after its 4-byte loader header: sextets from byte 11
    // (byte 12 for a 26), four to three bytes; the buffer is cleared first. Returns the bytes
    // written (at most the buffer). (GetPayloadBytes reads from byte 8, for the self-test.)
    int GetIapPayloadBytes(std::span<std::uint8_t> buffer) const noexcept;
    // A parameter-word reply (10): word number (byte 6 & 0x3F) and value; false, both 0, for
    // another command or a pack too short to hold them.
    bool GetNodeWord(int& number, std::uint16_t& value) const noexcept;

    // The code of a notice of kind 1 (0 when it carries none); kNoNotice for any other pack.
    std::int64_t NoticeCode() const noexcept;
    // False for a 26 or 30 whose last byte has bit 0x20 set: the addressed device did not answer.
    bool IsConfirmed() const noexcept;
    // Byte 6 + n, 0 outside the data.
    std::uint8_t GetByte(int n) const noexcept;
    // Memory reply (13) or request echo (45): status (128 for another command); fills the
    // buffer from the data octets as far as the pack and the buffer reach.
    int GetMemoryData(int& address, int& count, std::span<std::uint8_t> buffer) const noexcept;
    // Whether the pack holds all the data its count says: 10 + 4 * ceil(count / 3) bytes. A
    // write's acknowledgement echoes its count without data and holds none.
    bool HoldsMemoryData() const noexcept;
    // Reply to a parameter access (26, sub-command 15): kind 1 read, 0 write confirmation.
    bool GetWordReply(int& address, std::uint16_t& value, std::uint8_t& kind) const noexcept;
    // The data sextets after the address pair, unpacked four to three into `buffer` (cleared
    // first) in whole groups as far as both reach; the bytes filled. (core/bus/self_test_pack.cpp)
    int GetPayloadBytes(std::span<std::uint8_t> buffer) const noexcept;

    int Length() const noexcept { return m_Length; }
    // The command byte by name; a code not listed keeps its number.
    PackCommand Command() const noexcept { return static_cast<PackCommand>(m_Command); }
    std::span<const std::uint8_t> Bytes() const noexcept
    {
        return std::span<const std::uint8_t>(m_Bytes.data(), static_cast<std::size_t>(m_Length));
    }

    bool operator==(const CPack&) const = default;

    // Decoded fields; plain values that the builders and Decode fill.
    int m_Channel = 0;    // subnet (CPult number) the pack travelled on
    int m_Kind = kNoKind; // kind byte of its frame
    // The handheld's pack record: its kind and flags nibbles (0 in everything sent).
    int m_RecordKind = 0;
    int m_RecordFlags = 0;
    int m_SrcModule = 0;
    int m_SrcSlot = 0;
    int m_DstModule = 0;
    int m_DstSlot = 0;
    int m_Reserved = 0; // byte 4 as received
    int m_Command = 0;  // byte 5; 0 for a pack shorter than 6 bytes
    int m_Address = 0;  // device (bus) address
    int m_Info = 0;     // byte 6 of 29, 30, 61, 62
    int m_SubCommand = 0;
    int m_NoticeKind = 0;
    std::int64_t m_NoticeValue = 0; // OR of byte(7 + i) << 6i, i < 6
    CDevState m_State;

private:
    void PutHeader(int dstModule, int dstSlot, int srcModule, int srcSlot, PackCommand command) noexcept;
    // The layout of 13 and 45: 12-bit address, count, a status or write flag, data as octets.
    void PutMemory(int dstModule, int dstSlot, int srcModule, int srcSlot, PackCommand command, int address, int count,
                   int flag, std::span<const std::uint8_t> data) noexcept;
    // The fields Decode takes from the bytes after the command byte.
    void ClearCommandFields() noexcept;
    bool Put(std::uint8_t byte) noexcept;

    int m_Length = 0;
    std::array<std::uint8_t, kMaxLength> m_Bytes{};
};

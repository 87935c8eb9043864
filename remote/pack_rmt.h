#pragma once

// One datagram of the remote driver in clear form (a value type: the element of the send
// queue and of the send window). Clear layout:
//   0 L (bytes 0..L-1: header, data, acks), 1 ident (0 = no ack wanted),
//   2 ack count (bits 0-3) | clear flag (bit 4), 3 type (1 data, 2 close), 4 command (type 1),
//   5.. data, the last `ack count` bytes before L acknowledged idents,
//   L, L+1 CRC-16 low byte first, then random padding to whole 8-byte blocks.
// On the wire the blocks are IDEA-enciphered one by one and 0..3 random clear bytes follow.
// All 16-bit values in the data are little-endian.

#include "core/bus/pack.h"
#include "core/crypto/idea.h"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <random>
#include <span>
#include <string>

// Type-1 commands. Append only: the values are the wire's.
enum class RmtCommand : int {
    Packs = 0,             // pack records both ways; an empty one carries only acks
    AskSubnet = 1,         // u16 subnet
    SubnetAnswer = 2,      // u16 subnet, u8 node, u8 slot (low nibble)
    AskItem = 3,           // u16 item index
    Item = 4,              // u16 item index, u8 flags, windows-1251 text
    AskSlot = 5,           // u16 subnet, u8 node, u8 slot
    SlotAnswer = 6,        // u16 subnet, u8 node, u8 slot (low nibble) | 0x10 declared
    AskConfig = 7,         // u16 configuration number [, u16 piece index]
    ConfigPiece = 8,       // u16 number, u16 index (from 1), u16 flags (bit 0 last), UTF-16LE text
    Voice = 9,             // voice-link request
    VoiceAnswer = 10,      // voice-link answer
    AskParamConfig = 11,   // no data
    ParamConfigAnswer = 12 // u16 device total, u32 configuration CRC, u32 CFG
};

// "AskSubnet", or "Command 77" for a code not listed.
std::string RmtCommandName(int command);

// Source of the padding and trailer bytes. Each sender owns one; tests inject their own.
class RmtRandom {
public:
    virtual ~RmtRandom() = default;
    virtual std::uint32_t Next() = 0;
};

// std::minstd_rand seeded from std::random_device.
class RmtDefaultRandom final : public RmtRandom {
public:
    RmtDefaultRandom();
    std::uint32_t Next() override;

private:
    std::mutex m_Lock;
    std::minstd_rand m_Engine;
};

class CPackRmt {
public:
    static constexpr int kBufferSize = 260; // also the receive buffer
    static constexpr int kHeaderSize = 5;   // type-1 header with the command byte
    static constexpr int kCloseSize = 4;    // a close packet has no command byte
    static constexpr int kMaxData = 242;    // SetData: L <= 247
    static constexpr int kPackLimit = 241;  // AddPack while L + pack length <= 241
    static constexpr int kMaxLength = 248;  // the largest L
    static constexpr int kMaxAcks = 15;
    static constexpr int kMaxBlocks = 32;
    static constexpr int kMaxDatagram = kMaxBlocks * 8 + 3; // 259
    static constexpr int kRecordHeader = 5;                 // kind/h, subnet (2), flags/priority, length byte
    static constexpr int kDefaultPriority = 255;

    static constexpr int kTypeData = 1;
    static constexpr int kTypeClose = 2;

    CPackRmt() noexcept { Reset(); }

    // --- Builders (each resets the packet first) ---
    void InitCommand(int command) noexcept;
    // A 4-byte packet of that type; used with kTypeClose.
    void InitType(int type) noexcept;
    // InitCommand(0) and AddPack.
    bool InitPack(const CPack& pack) noexcept;
    // The data after InitCommand; false (nothing changes) above 242 bytes.
    bool SetData(const void* data, int n) noexcept;
    // Appends a pack record: subnet = pack's m_Channel, priority nibble = m_Kind / 16, record
    // kind and flags from the pack. The pack's kind byte becomes this packet's priority. False
    // (nothing changes) when L + pack length would pass 241, for a pack outside 5..58 bytes,
    // or on a packet that is not an ack-free type-1 command-0 packet.
    bool AddPack(const CPack& pack) noexcept;
    // Moves the records of `other` into this packet in order while they fit; from the first
    // one that does not fit, it and every later one stay in `other`. Only type-1 command-0
    // packets with records take part; `other` is left untouched when nothing moved. True when
    // at least one record moved; records kept on a clear keep this packet on a clear too.
    bool Merge(CPackRmt& other) noexcept;
    // Merge for a caller that drops `other` once all of its records moved and leaves the CRC
    // to Encode (or Seal): `other` is then not cut to its header when its records move in one
    // piece (the usual header); what is left of it after All is not to be used. Whether none,
    // some (the rest stays in `other`) or all of its records moved.
    enum class Moved { None, Some, All };
    Moved MergeTaking(CPackRmt& other) noexcept;
    // Stores the CRC over the packet as it stands (Encode does it for the send path).
    void Seal() noexcept { StoreCrc(); }
    // Appends ack bytes; false (nothing changes) when the count would pass 15 or L 248.
    // Like SetIdent and SetClearFlag it leaves the CRC to Encode (or Seal): the send path
    // computes it once per datagram.
    bool AddAcks(const std::uint8_t* idents, int n) noexcept;
    void SetIdent(int ident) noexcept;
    void ClearIdent() noexcept { SetIdent(0); }
    void SetClearFlag() noexcept;
    // Queue order only, never on the wire: smaller first, 255 lowest.
    void SetPriority(int priority) noexcept { m_Priority = priority; }
    // Queue only, never on the wire: the peer's clear flag leaves this packet queued (an answer
    // the peer asked for). Cleared by every builder.
    void SetKeepOnClear(bool keep = true) noexcept { m_KeepOnClear = keep; }

    // --- Readers ---
    void Rewind() noexcept { m_Cursor = kHeaderSize; }
    // The record at the cursor into `pack` (channel = subnet, kind = priority nibble * 16,
    // record kind and flags); false, pack cleared, at the end or at a bad record.
    bool NextPack(CPack& pack) noexcept { return ReadRecord(m_Cursor, pack); }
    // The records from the first, read as NextPack reads them with a cursor of the reader's
    // own: a packet handed over as const is walked where it lies, and its cursor stays.
    class RecordReader {
    public:
        explicit RecordReader(const CPackRmt& packet) noexcept : m_Packet(packet) { }
        bool Next(CPack& pack) noexcept { return m_Packet.ReadRecord(m_Cursor, pack); }

    private:
        const CPackRmt& m_Packet;
        int m_Cursor = kHeaderSize;
    };
    RecordReader Records() const noexcept { return RecordReader(*this); }
    // The data bytes (between the header and the acks); false with n = 0 when they do not fit.
    bool GetData(void* out, int& n, int capacity) const noexcept;
    std::span<const std::uint8_t> Data() const noexcept;
    // First ack byte; count = the ack count.
    const std::uint8_t* GetAcks(int& count) const noexcept;
    std::span<const std::uint8_t> Acks() const noexcept;
    // Type 2, 3 or 4.
    bool IsControl() const noexcept { return m_Type >= 2 && m_Type <= 4; }
    // Kept in the window and resent: type 1 with a command or with data.
    bool IsDataPacket() const noexcept;
    // A type-1 command-0 packet holding at least one pack record.
    bool HasRecords() const noexcept;
    void Copy(const CPackRmt& other) noexcept;

    // --- Wire ---
    void CalcCrc(std::uint8_t& low, std::uint8_t& high) const noexcept;
    bool CheckCrc() const noexcept;
    // CRC, padding, encipherment and trailer into `out`; the datagram length, or 0 when the
    // capacity is too small (kMaxDatagram always suffices).
    int Encode(std::uint8_t* out, int capacity, const CIdeaKey& key, RmtRandom& random) noexcept;
    // Deciphers the whole blocks of a datagram and checks header bounds, then the CRC. The
    // result is IsValid(); a packet that is not valid must be dropped.
    bool Decode(const std::uint8_t* datagram, int length, const CIdeaKey& key) noexcept;
    // Fields from bytes 0-4 with the bounds of `blocks` deciphered blocks: valid when
    // 4 <= L <= 248 and L + 2 <= 8 * blocks; type 1 also needs L >= 5 and acks <= L - 5;
    // type 2 needs L >= 4 (its acks are ignored); any other type is invalid.
    bool ParseHeader(int blocks = kMaxBlocks) noexcept;

    int Length() const noexcept { return m_Length; }
    int Type() const noexcept { return m_Type; }
    int Command() const noexcept { return m_Command; }
    int Ident() const noexcept { return m_Ident; }
    int AckCount() const noexcept { return m_AckCount; }
    bool ClearFlag() const noexcept { return m_ClearFlag != 0; }
    int Priority() const noexcept { return m_Priority; }
    bool KeepOnClear() const noexcept { return m_KeepOnClear; }
    bool IsValid() const noexcept { return m_Valid; }
    int Cursor() const noexcept { return m_Cursor; }
    // Header, data, acks and the CRC as the last Encode or Seal stored it (L + 2 bytes): what
    // the packet logs show.
    std::span<const std::uint8_t> Bytes() const noexcept
    {
        return std::span<const std::uint8_t>(m_Buffer.data(), static_cast<std::size_t>(m_Length + 2));
    }

private:
    void Reset() noexcept;
    void StoreLength() noexcept;
    void StoreCrc() noexcept;
    // What Merge leaves of a packet whose records all moved: its header alone.
    void TruncateToHeader() noexcept;
    // MergeTaking's records one by one while they fit; `other` keeps the rest and its flags.
    // False, nothing changed, when none fits.
    bool MoveRecordsSplit(CPackRmt& other) noexcept;
    // AddPack without the CRC, for a caller that stores it once after several records.
    bool AppendRecord(const CPack& pack) noexcept;
    // The bytes of other's records when all of them, in the form AddPack writes, fit here one
    // after the other; 0 otherwise.
    int FitsWhole(const CPackRmt& other) const noexcept;
    // The length of the well-formed record at `cursor` (header and record), 0 for none.
    int RecordAt(int cursor) const noexcept;
    // The record at `cursor` into `pack`, `cursor` moved past it; false, pack cleared, at the
    // end or at a bad record.
    bool ReadRecord(int& cursor, CPack& pack) const noexcept;
    int DataEnd() const noexcept { return m_Length - m_AckCount; }

    std::array<std::uint8_t, kBufferSize> m_Buffer{};
    int m_Length = 0;
    int m_Cursor = kHeaderSize;
    int m_Type = 0;
    int m_Command = 0;
    int m_Ident = 0;
    int m_AckCount = 0;
    int m_ClearFlag = 0;
    int m_Priority = kDefaultPriority;
    bool m_KeepOnClear = false;
    bool m_Valid = true;
};

// Little-endian helpers for the command data.
inline void PutU16(std::uint8_t* p, unsigned v) noexcept
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void PutU32(std::uint8_t* p, std::uint32_t v) noexcept
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline unsigned GetU16(const std::uint8_t* p) noexcept { return static_cast<unsigned>(p[0] | (p[1] << 8)); }
inline std::uint32_t GetU32(const std::uint8_t* p) noexcept
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
        (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

#pragma once

// A frame of packs as exchanged with a link:
//   header (source nibble << 4 | destination nibble), optional ident 0x80|n at position 1,
//   packs each preceded by a length byte L = 6..59 (L counts itself), mark bytes 0x40|n anywhere
//   after the header and ident, then a check byte (CRC-8 & 0x7F) not counted in the length.
// At most 63 bytes before the check byte.

#include "core/bus/pack.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <span>

class CPackFrame {
public:
    using TimePoint = std::chrono::system_clock::time_point;

    static constexpr int kMaxLength = 63;
    static constexpr int kNoKind = 255;
    // Receivers take length bytes 6..59 only, so a frame carries packs of 5..58 bytes.
    static constexpr int kMinLengthByte = 6;
    static constexpr int kMaxLengthByte = 59;
    static constexpr int kMinPackLength = kMinLengthByte - 1;
    static constexpr int kMaxPackLength = kMaxLengthByte - 1;
    // AddPack refuses when length + pack length would pass this: built frames stay <= 61 bytes.
    static constexpr int kBuildLimit = 60;

    CPackFrame() noexcept;

    // Keeps the header; empties everything else (kind 255, channel 0, no time stamp).
    void Reset() noexcept;
    void Init(int sourceNibble, int destinationNibble, int kind) noexcept;
    void SetHeader(int sourceNibble, int destinationNibble) noexcept;
    // Rewrites the header's low nibble, keeping the packs (a link's direct channel).
    void SetDestinationNibble(int destinationNibble) noexcept;

    void SetKind(int kind) noexcept { m_Kind = static_cast<std::uint8_t>(kind & 0xFF); }
    int Kind() const noexcept { return m_Kind; }
    int Channel() const noexcept { return m_Channel; }
    void SetChannel(int channel) noexcept { m_Channel = channel; }
    TimePoint TimeStamp() const noexcept { return m_Time; }
    void SetTimeStamp(TimePoint time) noexcept { m_Time = time; }

    // Nothing but the header.
    bool IsEmpty() const noexcept { return m_Length <= 1; }

    // A received frame: cut to 63 bytes, check byte stored, the ident at position 1 and every
    // mark after it taken out of the packs.
    void Load(std::span<const std::uint8_t> bytes, int kind = kNoKind) noexcept;

    // Reads the packs from the first (after header and ident) with a cursor of its own: a
    // frame handed over as const is walked where it lies and stays as it was, and two readers
    // of one frame read the same packs.
    class PackReader {
    public:
        explicit PackReader(const CPackFrame& frame) noexcept : m_Frame(frame), m_Cursor(frame.FirstPackOffset()) { }
        // The pack at the cursor with the frame's kind and channel; false (pack cleared) at the
        // end, at a length byte outside 6..59 or at one running past the end.
        bool Next(CPack& pack) noexcept { return m_Frame.ReadPack(m_Cursor, pack); }
        // Where the next pack would start.
        int Offset() const noexcept { return m_Cursor; }

    private:
        const CPackFrame& m_Frame;
        int m_Cursor;
    };
    PackReader Packs() const noexcept { return PackReader(*this); }
    // Where the first pack starts: after the header and, when the frame has one, the ident.
    int FirstPackOffset() const noexcept;
    // True when the packs from the first chain exactly to the end of the frame.
    bool IsValid() const noexcept;

    // Whether a pack can travel in a frame at all: 5..58 bytes (a receiver takes length bytes
    // 6..59 only), no byte 0x40..0x7F (a receiver takes it out as a mark, and the frame with
    // every pack in it is lost) and no byte 0xFF (the serial line's frame separator: it cuts
    // the frame). Bytes 0x80..0xFE travel as they are.
    static bool CanCarry(const CPack& pack) noexcept;
    static bool HasCarriedLength(const CPack& pack) noexcept;
    static bool HoldsMarkByte(const CPack& pack) noexcept;
    static bool HoldsSeparatorByte(const CPack& pack) noexcept;
    // Appends length byte and pack; false (nothing changes) when it cannot travel or does not fit.
    bool AddPack(const CPack& pack) noexcept;

    // Header (source << 4 | destination), nothing else; kind as given.
    void InitHeader(int sourceNibble, int destinationNibble, int kind) noexcept
    {
        Init(sourceNibble, destinationNibble, kind);
    }
    // Ident 0x80 | (n & 0x3F) at position 1: replaces one there, else inserted. Nothing on an
    // empty frame, or on a full one that has no ident yet (false).
    bool SetIdent(int n) noexcept;
    // Takes the ident byte out of position 1, when there is one.
    void RemoveIdent() noexcept;
    // Mark 0x40 | (n & 0x3F) as the last byte: replaces a mark there, else appended while
    // the frame is shorter than 63 bytes (false, unchanged, when full).
    bool AddMark(int n) noexcept;
    // No pack in it (shorter than 6 bytes).
    bool IsMarkOnly() const noexcept { return m_Length < 6; }
    // Moves whole packs of `other`, from its first, while they fit (AddPack's rule); the
    // first that does not fit and all after it stay in `other`, which keeps its header and
    // ident. True when at least one pack moved.
    bool MergeFrom(CPackFrame& other) noexcept;

    // Copy of every field.
    void Assign(const CPackFrame& other) noexcept { *this = other; }

    int GetSourceNibble() const noexcept { return m_Length > 0 ? m_Bytes[0] >> 4 : 0; }
    int GetDestinationNibble() const noexcept { return m_Length > 0 ? m_Bytes[0] & 0x0F : 0; }

    int Length() const noexcept { return m_Length; }
    // Header, ident and packs: what a link hands on. The check byte lies right behind them.
    std::span<const std::uint8_t> Bytes() const noexcept
    {
        return std::span<const std::uint8_t>(m_Bytes.data(), static_cast<std::size_t>(m_Length));
    }
    // The bytes and the check byte, for links that transmit it.
    std::span<const std::uint8_t> BytesWithCheck() const noexcept
    {
        return std::span<const std::uint8_t>(m_Bytes.data(), static_cast<std::size_t>(m_Length) + 1);
    }
    std::uint8_t CheckByte() const noexcept { return m_Bytes[static_cast<std::size_t>(m_Length)]; }

    bool HasIdent() const noexcept { return m_HasIdent; }
    int IdentValue() const noexcept { return m_IdentValue; }
    int MarkCount() const noexcept { return m_MarkCount; }
    std::span<const std::uint8_t> Marks() const noexcept
    {
        return std::span<const std::uint8_t>(m_Marks.data(), static_cast<std::size_t>(m_MarkCount));
    }

    bool operator==(const CPackFrame&) const = default;

private:
    void StoreCheckByte() noexcept;
    // Takes the ident at position 1 and every mark after it out of the packs (Load only: on
    // bytes already split, byte 1 is a pack's length byte or what followed a mark).
    void SplitMarks() noexcept;
    bool ReadPack(int& cursor, CPack& pack) const noexcept;

    int m_Length = 0;
    int m_MarkCount = 0;
    int m_IdentValue = 0;
    bool m_HasIdent = false;
    std::array<std::uint8_t, kMaxLength + 1> m_Bytes{}; // the check byte follows the last byte
    std::array<std::uint8_t, kMaxLength> m_Marks{};
    TimePoint m_Time{};
    std::uint8_t m_Kind = kNoKind;
    int m_Channel = 0;
};

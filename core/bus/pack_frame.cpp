#include "core/bus/pack_frame.h"

#include "core/bus/crc8.h"
#include "core/bus/wire_reader.h"

#include <algorithm>

namespace {

constexpr bool IsIdentByte(std::uint8_t b) noexcept { return (b & 0xC0) == 0x80; }

constexpr bool IsMarkByte(std::uint8_t b) noexcept { return (b & 0xC0) == 0x40; }

} // namespace

CPackFrame::CPackFrame() noexcept { Reset(); }

void CPackFrame::StoreCheckByte() noexcept { m_Bytes[static_cast<std::size_t>(m_Length)] = FrameCheckByte(Bytes()); }

void CPackFrame::Reset() noexcept
{
    std::fill(m_Bytes.begin() + 1, m_Bytes.end(), std::uint8_t{0});
    m_Marks.fill(0);
    m_Length = 1;
    m_MarkCount = 0;
    m_IdentValue = 0;
    m_HasIdent = false;
    m_Time = TimePoint{};
    m_Kind = kNoKind;
    m_Channel = 0;
    StoreCheckByte();
}

void CPackFrame::Init(int sourceNibble, int destinationNibble, int kind) noexcept
{
    SetHeader(sourceNibble, destinationNibble);
    SetKind(kind);
}

void CPackFrame::SetHeader(int sourceNibble, int destinationNibble) noexcept
{
    m_Bytes[0] = static_cast<std::uint8_t>(((sourceNibble & 0x0F) << 4) | (destinationNibble & 0x0F));
    Reset();
}

void CPackFrame::SetDestinationNibble(int destinationNibble) noexcept
{
    if (m_Length == 0)
        m_Length = 1;
    m_Bytes[0] = static_cast<std::uint8_t>((m_Bytes[0] & 0xF0) | (destinationNibble & 0x0F));
    StoreCheckByte();
}

void CPackFrame::Load(std::span<const std::uint8_t> bytes, int kind) noexcept
{
    const std::size_t n = std::min(bytes.size(), static_cast<std::size_t>(kMaxLength));
    m_Bytes.fill(0);
    std::copy_n(bytes.begin(), n, m_Bytes.begin());
    m_Length = static_cast<int>(n);
    m_Time = TimePoint{};
    m_Kind = static_cast<std::uint8_t>(kind & 0xFF);
    m_Channel = 0;
    StoreCheckByte();
    SplitMarks();
}

void CPackFrame::SplitMarks() noexcept
{
    int start = 1;
    m_HasIdent = false;
    m_IdentValue = 0;
    m_MarkCount = 0;
    m_Marks.fill(0);
    if (m_Length > 1 && IsIdentByte(m_Bytes[1])) {
        m_IdentValue = m_Bytes[1] & 0x3F;
        m_HasIdent = true;
        start = 2;
    }

    // Compact the bytes after the cursor in place, moving marks into their own list.
    const std::size_t end = static_cast<std::size_t>(m_Length);
    std::size_t write = std::min(static_cast<std::size_t>(start), end);
    for (std::size_t read = write; read < end; ++read) {
        const std::uint8_t b = m_Bytes[read];
        if (IsMarkByte(b) && m_MarkCount < kMaxLength)
            m_Marks[static_cast<std::size_t>(m_MarkCount++)] = b & 0x3F;
        else
            m_Bytes[write++] = b;
    }
    if (write == end)
        return; // no marks: bytes and check byte are unchanged
    std::fill(m_Bytes.begin() + static_cast<std::ptrdiff_t>(write), m_Bytes.end(), std::uint8_t{0});
    m_Length = static_cast<int>(write);
    // The check byte follows the last byte that is left.
    StoreCheckByte();
}

int CPackFrame::FirstPackOffset() const noexcept { return m_HasIdent ? 2 : 1; }

bool CPackFrame::IsValid() const noexcept
{
    WireReader in(Bytes());
    if (!in.Seek(static_cast<std::size_t>(FirstPackOffset())))
        return false;
    while (!in.AtEnd()) {
        const std::uint8_t length = in.Peek();
        if (length < kMinLengthByte || length > kMaxLengthByte || !in.Skip(length))
            break;
    }
    return in.AtEnd() && in.Ok();
}

bool CPackFrame::ReadPack(int& cursor, CPack& pack) const noexcept
{
    WireReader in(Bytes());
    if (cursor >= 0 && in.Seek(static_cast<std::size_t>(cursor)) && !in.AtEnd()) {
        const std::uint8_t length = in.Byte();
        if (length >= kMinLengthByte && length <= kMaxLengthByte) {
            const auto body = in.Take(static_cast<std::size_t>(length) - 1);
            if (in.Ok() && pack.Parse(body)) {
                pack.m_Kind = m_Kind;
                pack.m_Channel = m_Channel;
                cursor += length;
                return true;
            }
        }
    }
    pack.Clear();
    return false;
}

bool CPackFrame::HasCarriedLength(const CPack& pack) noexcept
{
    const int length = pack.Length();
    return length >= kMinPackLength && length <= kMaxPackLength;
}

bool CPackFrame::HoldsMarkByte(const CPack& pack) noexcept
{
    const auto bytes = pack.Bytes();
    return std::any_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return (b & 0xC0) == 0x40; });
}

bool CPackFrame::HoldsSeparatorByte(const CPack& pack) noexcept
{
    const auto bytes = pack.Bytes();
    return std::find(bytes.begin(), bytes.end(), std::uint8_t{0xFF}) != bytes.end();
}

bool CPackFrame::CanCarry(const CPack& pack) noexcept
{
    return HasCarriedLength(pack) && !HoldsMarkByte(pack) && !HoldsSeparatorByte(pack);
}

bool CPackFrame::AddPack(const CPack& pack) noexcept
{
    // A frame without even its header (a loaded empty one) takes nothing.
    if (m_Length < 1 || !CanCarry(pack) || m_Length + pack.Length() > kBuildLimit)
        return false;
    const auto bytes = pack.Bytes();
    auto at = m_Bytes.begin() + m_Length;
    *at++ = static_cast<std::uint8_t>(pack.Length() + 1);
    std::copy(bytes.begin(), bytes.end(), at);
    m_Length += pack.Length() + 1;
    StoreCheckByte();
    return true;
}

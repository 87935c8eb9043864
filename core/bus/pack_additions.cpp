// The pack builders and readers of the node-setup program, and the frame operations of its
// acknowledged bus link.

#include "core/bus/parameter_sextets.h"
#include "core/bus/pack.h"
#include "core/bus/pack_frame.h"

#include "core/bus/crc8.h"

#include <algorithm>

void CDevState::CopyFrom(const CDevState& other) noexcept
{
    m_Flags = other.m_Flags;
    m_Count = other.m_Count;
    m_Origin = other.m_Origin;
    m_Extra = other.m_Extra;
}

bool CPack::BuildRaw(int dstModule, int dstSlot, int srcModule, int srcSlot, PackCommand command,
                     std::span<const std::uint8_t> data) noexcept
{
    return BuildShort(dstModule, dstSlot, srcModule, srcSlot, command, data);
}

void CPack::BuildNotice(int dstModule, int dstSlot, int srcModule, int srcSlot, std::int64_t code) noexcept
{
    Clear();
    PutHeader(dstModule, dstSlot, srcModule, srcSlot, PackCommand::Notice);
    Put(1);
    std::uint64_t rest = static_cast<std::uint64_t>(code) & ((std::uint64_t{1} << 36) - 1);
    while (rest != 0) {
        Put(static_cast<std::uint8_t>(rest & 0x3F));
        rest >>= 6;
    }
    Decode();
}

bool CPack::BuildIapPack(int dstModule, int dstSlot, int srcModule, int srcSlot, int value,
                         std::span<const std::uint8_t> data) noexcept
{
    Clear();
    if (data.size() > static_cast<std::size_t>(kMaxLength - 7))
        return false;
    PutHeader(dstModule, dstSlot, srcModule, srcSlot, PackCommand::Subscription);
    Put(static_cast<std::uint8_t>(value));
    for (std::uint8_t b : data)
        Put(b);
    return true;
}

int CPack::GetIapPayloadBytes(std::span<std::uint8_t> buffer) const noexcept
{
    std::fill(buffer.begin(), buffer.end(), std::uint8_t{0});
    const int start = Command() == PackCommand::DeviceReply ? 12 : 11;
    if (m_Length <= start)
        return 0;
    const int sextets = m_Length - start;
    const int groups = (sextets + 3) / 4;
    std::size_t written = 0;
    for (int g = 0; g < groups && written < buffer.size(); ++g) {
        std::array<std::uint8_t, 4> s{};
        for (int k = 0; k < 4; ++k) {
            const int at = start + 4 * g + k;
            s[static_cast<std::size_t>(k)] = at < m_Length ? m_Bytes[static_cast<std::size_t>(at)] : 0;
        }
        const auto bytes = UnpackOctets(s[0], s[1], s[2], s[3]);
        for (std::uint8_t b : bytes) {
            if (written >= buffer.size())
                break;
            buffer[written++] = b;
        }
    }
    return static_cast<int>(written);
}

bool CPack::GetNodeWord(int& number, std::uint16_t& value) const noexcept
{
    number = 0;
    value = 0;
    if (Command() != PackCommand::ParameterReply || m_Length < 10)
        return false;
    number = m_Bytes[6] & 0x3F;
    value = ParameterWordValue(m_Bytes[7], m_Bytes[8], m_Bytes[9]);
    return true;
}

namespace {

constexpr bool IsMarkByte(std::uint8_t b) noexcept { return (b & 0xC0) == 0x40; }

} // namespace

bool CPackFrame::SetIdent(int n) noexcept
{
    if (m_Length < 1)
        return false;
    const auto b = static_cast<std::uint8_t>(0x80 | (n & 0x3F));
    if (m_HasIdent && m_Length > 1) {
        m_Bytes[1] = b;
    } else {
        if (m_Length >= kMaxLength)
            return false;
        std::copy_backward(m_Bytes.begin() + 1, m_Bytes.begin() + m_Length, m_Bytes.begin() + m_Length + 1);
        m_Bytes[1] = b;
        ++m_Length;
    }
    m_HasIdent = true;
    m_IdentValue = n & 0x3F;
    StoreCheckByte();
    return true;
}

void CPackFrame::RemoveIdent() noexcept
{
    if (!m_HasIdent || m_Length <= 1)
        return;
    std::copy(m_Bytes.begin() + 2, m_Bytes.begin() + m_Length + 1, m_Bytes.begin() + 1);
    --m_Length;
    m_Bytes[static_cast<std::size_t>(m_Length) + 1] = 0;
    m_HasIdent = false;
    m_IdentValue = 0;
    StoreCheckByte();
}

bool CPackFrame::AddMark(int n) noexcept
{
    if (m_Length < 1)
        return false;
    const auto b = static_cast<std::uint8_t>(0x40 | (n & 0x3F));
    if (m_Length > 1 && IsMarkByte(m_Bytes[static_cast<std::size_t>(m_Length) - 1])) {
        m_Bytes[static_cast<std::size_t>(m_Length) - 1] = b;
    } else {
        if (m_Length >= kMaxLength)
            return false;
        m_Bytes[static_cast<std::size_t>(m_Length++)] = b;
    }
    StoreCheckByte();
    return true;
}

bool CPackFrame::MergeFrom(CPackFrame& other) noexcept
{
    int at = other.FirstPackOffset();
    bool moved = false;
    while (at < other.m_Length) {
        const int lengthByte = other.m_Bytes[static_cast<std::size_t>(at)];
        if (lengthByte < kMinLengthByte || lengthByte > kMaxLengthByte || at + lengthByte > other.m_Length)
            break;
        CPack pack;
        if (!pack.Parse(std::span<const std::uint8_t>(other.m_Bytes.data() + at + 1,
                                                      static_cast<std::size_t>(lengthByte) - 1)) ||
            !AddPack(pack))
            break;
        moved = true;
        at += lengthByte;
    }
    if (!moved)
        return false;
    // The other frame keeps its header and ident, then what did not move.
    const int keep = other.FirstPackOffset();
    std::copy(other.m_Bytes.begin() + at, other.m_Bytes.begin() + other.m_Length, other.m_Bytes.begin() + keep);
    other.m_Length = keep + (other.m_Length - at);
    std::fill(other.m_Bytes.begin() + other.m_Length, other.m_Bytes.end(), std::uint8_t{0});
    other.StoreCheckByte();
    return true;
}

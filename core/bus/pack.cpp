#include "core/bus/pack.h"

#include "core/text/name_table.h"
#include "core/bus/wire_reader.h"

#include <algorithm>

namespace {

constexpr NamedValue<PackCommand> kCommandNames[] = {
    {PackCommand::NodeInfo, "NodeInfo"},
    {PackCommand::MemoryReply, "MemoryReply"},
    {PackCommand::SlotAnswer, "SlotAnswer"},
    {PackCommand::SlotReport, "SlotReport"},
    {PackCommand::StateReply, "StateReply"},
    {PackCommand::DeviceReply, "DeviceReply"},
    {PackCommand::MainState, "MainState"},
    {PackCommand::RawReport, "RawReport"},
    {PackCommand::RawReply, "RawReply"},
    {PackCommand::Notice, "Notice"},
    {PackCommand::Restart, "Restart"},
    {PackCommand::NodeInfoRequest, "NodeInfoRequest"},
    {PackCommand::ParameterWord, "ParameterWord"},
    {PackCommand::ParameterReply, "ParameterReply"},
    {PackCommand::MemoryRequest, "MemoryRequest"},
    {PackCommand::Subscription, "Subscription"},
    {PackCommand::ExcludeUnit, "ExcludeUnit"},
    {PackCommand::SlotReportRequest, "SlotReportRequest"},
    {PackCommand::UnitRequest, "UnitRequest"},
    {PackCommand::DeviceRequest, "DeviceRequest"},
    {PackCommand::InfoReport, "InfoReport"},
    {PackCommand::InfoReply, "InfoReply"},
};

constexpr bool Is(int command, PackCommand code) noexcept { return command == static_cast<int>(code); }

// Commands whose address is 7 bits and sub-command 5 bits (bit 7 of the address field).
constexpr bool HasWideSubCommand(int command) noexcept
{
    return Is(command, PackCommand::DeviceReply) || Is(command, PackCommand::DeviceRequest);
}

constexpr bool IsTail(int tail) noexcept { return tail >= 0 && tail <= 255; }

} // namespace

std::string PackCommandName(int command)
{
    if (const char* name = NameOf(kCommandNames, static_cast<PackCommand>(command), nullptr))
        return name;
    return "Command " + std::to_string(command);
}

bool IsNamedPackCommand(int command) noexcept
{
    return NameOf(kCommandNames, static_cast<PackCommand>(command), nullptr) != nullptr;
}

// --- CDevState --------------------------------------------------------------------------

void CDevState::Clear() noexcept { *this = CDevState{}; }

bool CDevState::SetFromReply(std::span<const std::uint8_t> bytes) noexcept
{
    Clear();
    const std::size_t n = bytes.size();
    if (n != 6 && n != 10)
        return false;
    const std::size_t count = n - 2;
    std::copy_n(bytes.begin(), count, m_Flags.begin());
    m_Count = static_cast<int>(count);
    m_Extra = static_cast<std::uint16_t>(bytes[count] | (bytes[count + 1] << 8));
    m_Origin = kOriginReply;
    return true;
}

bool CDevState::SetFromRaw(std::span<const std::uint8_t> bytes) noexcept
{
    Clear();
    if (bytes.empty())
        return false;
    const std::size_t m = bytes.size() - 1;
    if (m % 4 != 0 || m < 4 || m > static_cast<std::size_t>(kMaxBytes))
        return false;
    std::copy_n(bytes.begin(), m, m_Flags.begin());
    m_Count = static_cast<int>(m);
    m_Extra = bytes[m];
    m_Origin = kOriginRaw;
    return true;
}

void CDevState::ClearIfNoData() noexcept
{
    if (m_Origin == kOriginReply && (m_Extra & 0x3000) != 0) {
        m_Count = 0;
        m_Flags.fill(0);
    }
}

bool CDevState::Test(int flag) const noexcept
{
    const auto extraBit = [this](int bit) { return ((m_Extra >> bit) & 1) != 0; };
    if ((flag >= 0 && flag <= 38) || (flag >= 42 && flag <= 287))
        return ((m_Flags[static_cast<std::size_t>(flag / 6)] >> (flag % 6)) & 1) != 0;
    switch (flag) {
    case 39:
    case 1001:
        return m_Origin > kOriginNone && extraBit(0);
    case kFlagNoInformation:
        return m_Origin == kOriginReply && extraBit(12);
    case kFlagNoLink:
        return m_Origin == kOriginReply && extraBit(13);
    case 1002:
        return m_Origin > kOriginNone && extraBit(1);
    case 1003:
        return m_Origin > kOriginNone && extraBit(5);
    default:
        return false;
    }
}

// --- CPack ------------------------------------------------------------------------------

void CPack::Clear() noexcept
{
    m_Length = 0;
    m_Bytes.fill(0);
    m_Channel = 0;
    m_Kind = kNoKind;
    m_RecordKind = 0;
    m_RecordFlags = 0;
    m_SrcModule = 0;
    m_SrcSlot = 0;
    m_DstModule = 0;
    m_DstSlot = 0;
    m_Reserved = 0;
    m_Command = 0;
    ClearCommandFields();
}

void CPack::ClearCommandFields() noexcept
{
    m_Address = 0;
    m_Info = 0;
    m_SubCommand = 0;
    m_NoticeKind = 0;
    m_NoticeValue = 0;
    m_State.Clear();
}

bool CPack::Parse(std::span<const std::uint8_t> bytes) noexcept
{
    Clear();
    if (bytes.size() > static_cast<std::size_t>(kMaxLength))
        return false;
    std::copy(bytes.begin(), bytes.end(), m_Bytes.begin());
    m_Length = static_cast<int>(bytes.size());
    Decode();
    return true;
}

void CPack::Decode() noexcept
{
    WireReader in(Bytes());
    const std::size_t length = in.Size();

    const PairValue src = UnpackPair(in.At(0), in.At(1));
    const PairValue dst = UnpackPair(in.At(2), in.At(3));
    m_SrcModule = src.value;
    m_SrcSlot = src.nibble;
    m_DstModule = dst.value;
    m_DstSlot = dst.nibble;
    m_Reserved = in.At(4);
    m_Command = length > 5 ? in.At(5) : 0;
    ClearCommandFields();

    const int command = m_Command;
    if (Is(command, PackCommand::SlotAnswer) || Is(command, PackCommand::SlotReport))
        return;

    if (Is(command, PackCommand::Notice)) {
        if (length > 6)
            m_NoticeKind = in.At(6);
        if (m_NoticeKind == kNoticeKindCode && length > 7) {
            const std::size_t sextets = std::min<std::size_t>(length - 7, 6);
            for (std::size_t i = 0; i < sextets; ++i)
                // Whole bytes, as received: a byte above 0x3F overlaps the next one's bits.
                m_NoticeValue |= static_cast<std::int64_t>(in.At(7 + i)) << (6 * i);
        }
        return;
    }

    const bool raw = Is(command, PackCommand::RawReport) || Is(command, PackCommand::RawReply);
    if (raw || Is(command, PackCommand::InfoReport) || Is(command, PackCommand::InfoReply)) {
        if (length > 6)
            m_Info = in.At(6);
        if (length > 7)
            m_Address = in.At(7);
        if (length > 8)
            m_SubCommand = in.At(8) & 0x1F;
        if (raw && length > 9 && in.Seek(9))
            m_State.SetFromRaw(in.Rest());
        return;
    }

    if (length > 7) {
        const PairValue pair = UnpackPair(in.At(6), in.At(7));
        m_Address = pair.value;
        m_SubCommand = pair.nibble;
        if (HasWideSubCommand(command) && (m_Address & 0x80) != 0) {
            m_Address &= 0x7F;
            m_SubCommand |= 0x10;
        }
    }
    const bool reply = Is(command, PackCommand::StateReply) || Is(command, PackCommand::DeviceReply);
    if (reply && length > 8 && in.Seek(8)) {
        m_State.SetFromReply(in.Rest());
        if (Is(command, PackCommand::StateReply))
            m_State.ClearIfNoData();
    }
}

bool CPack::Put(std::uint8_t byte) noexcept
{
    if (m_Length >= kMaxLength)
        return false;
    m_Bytes[static_cast<std::size_t>(m_Length++)] = byte;
    return true;
}

void CPack::PutHeader(int dstModule, int dstSlot, int srcModule, int srcSlot, PackCommand command) noexcept
{
    Clear();
    const SextetPair src = PackPair(srcModule, srcSlot);
    const SextetPair dst = PackPair(dstModule, dstSlot);
    Put(src.first);
    Put(src.second);
    Put(dst.first);
    Put(dst.second);
    Put(0);
    Put(static_cast<std::uint8_t>(command));
    const PairValue s = UnpackPair(src.first, src.second);
    const PairValue d = UnpackPair(dst.first, dst.second);
    m_SrcModule = s.value;
    m_SrcSlot = s.nibble;
    m_DstModule = d.value;
    m_DstSlot = d.nibble;
    m_Command = m_Bytes[5];
}

void CPack::BuildShort(int dstModule, int dstSlot, int srcModule, int srcSlot, PackCommand command, int data) noexcept
{
    PutHeader(dstModule, dstSlot, srcModule, srcSlot, command);
    Put(static_cast<std::uint8_t>(data));
}

bool CPack::BuildShort(int dstModule, int dstSlot, int srcModule, int srcSlot, PackCommand command,
                       std::span<const std::uint8_t> data) noexcept
{
    Clear();
    if (data.size() > static_cast<std::size_t>(kMaxShortData))
        return false;
    PutHeader(dstModule, dstSlot, srcModule, srcSlot, command);
    for (std::uint8_t b : data)
        Put(b);
    return true;
}

bool CPack::BuildCommand(int dstModule, int dstSlot, int srcModule, int srcSlot, int address, PackCommand command,
                         int subCommand, std::span<const std::uint8_t> data, int tail) noexcept
{
    Clear();
    const bool withTail = IsTail(tail);
    const std::size_t room = static_cast<std::size_t>(withTail ? kMaxCommandDataTail : kMaxCommandData);
    if (data.size() > room)
        return false;

    PutHeader(dstModule, dstSlot, srcModule, srcSlot, command);
    SextetPair pair = PackPair(address, subCommand);
    if (subCommand > 15)
        pair.first |= 0x20;
    Put(pair.first);
    Put(pair.second);
    for (std::uint8_t b : data)
        Put(b);
    if (withTail) {
        const SextetPair t = PackPair(tail, 0);
        Put(t.first);
        Put(t.second);
    }
    m_Address = address & 0xFF;
    m_SubCommand = subCommand & 0x1F;
    return true;
}

bool CPack::BuildMemoryRequest(int dstModule, int dstSlot, int srcModule, int srcSlot, bool write, int address,
                               int count, std::span<const std::uint8_t> data) noexcept
{
    Clear();
    if (count < 0 || count > 63)
        return false;
    if (write && (count > kMaxMemoryWrite || data.size() < static_cast<std::size_t>(count)))
        return false;

    PutMemory(dstModule, dstSlot, srcModule, srcSlot, PackCommand::MemoryRequest, address, count, write ? 1 : 0,
              write ? data.first(static_cast<std::size_t>(count)) : std::span<const std::uint8_t>());
    return true;
}

void CPack::PutMemory(int dstModule, int dstSlot, int srcModule, int srcSlot, PackCommand command, int address,
                      int count, int flag, std::span<const std::uint8_t> data) noexcept
{
    PutHeader(dstModule, dstSlot, srcModule, srcSlot, command);
    Put(static_cast<std::uint8_t>(address & 0x3F));
    Put(static_cast<std::uint8_t>((address >> 6) & 0x3F));
    Put(static_cast<std::uint8_t>(count & 0x3F));
    Put(static_cast<std::uint8_t>(flag & 0x3F));
    const auto octet = [&](std::size_t i) { return i < data.size() ? data[i] : std::uint8_t{0}; };
    for (std::size_t i = 0; i < data.size(); i += 3)
        for (std::uint8_t s : PackOctets(octet(i), octet(i + 1), octet(i + 2)))
            Put(s);
}

std::int64_t CPack::NoticeCode() const noexcept
{
    return Is(m_Command, PackCommand::Notice) && m_NoticeKind == kNoticeKindCode ? m_NoticeValue : kNoNotice;
}

bool CPack::IsConfirmed() const noexcept
{
    const bool refusable = Is(m_Command, PackCommand::DeviceReply) || Is(m_Command, PackCommand::RawReply);
    if (!refusable || m_Length == 0)
        return true;
    return (WireReader(Bytes()).At(static_cast<std::size_t>(m_Length - 1)) & 0x20) == 0;
}

std::uint8_t CPack::GetByte(int n) const noexcept
{
    if (n < 0)
        return 0;
    return WireReader(Bytes()).At(6 + static_cast<std::size_t>(n));
}

int CPack::GetMemoryData(int& address, int& count, std::span<std::uint8_t> buffer) const noexcept
{
    address = 0;
    count = 0;
    const bool reply = Is(m_Command, PackCommand::MemoryReply);
    if (!reply && !Is(m_Command, PackCommand::MemoryRequest))
        return kMemoryWrongCommand;

    WireReader in(Bytes());
    const int status = in.At(9);
    if (status != 0 && reply)
        return status;

    address = ((in.At(7) & 0x3F) << 6) | (in.At(6) & 0x3F);
    count = in.At(8) & 0x3F;
    std::fill(buffer.begin(), buffer.end(), std::uint8_t{0});

    std::size_t out = 0;
    for (std::size_t at = 10; at < in.Size() && out < buffer.size(); at += 4) {
        // A last group held only in part reads its missing sextets as 0.
        for (std::uint8_t b : UnpackOctets(in.At(at), in.At(at + 1), in.At(at + 2), in.At(at + 3))) {
            if (out == buffer.size())
                break;
            buffer[out++] = b;
        }
    }
    return status;
}

bool CPack::HoldsMemoryData() const noexcept
{
    if (m_Length < 10)
        return false;
    const int count = WireReader(Bytes()).At(8) & 0x3F;
    return m_Length >= 10 + 4 * ((count + 2) / 3);
}

bool CPack::GetWordReply(int& address, std::uint16_t& value, std::uint8_t& kind) const noexcept
{
    if (m_Length < 12) {
        address = 0;
        value = 0;
        kind = 1;
        return false;
    }
    const WireReader in(Bytes());
    const int b8 = in.At(8);
    const int b9 = in.At(9);
    const int b10 = in.At(10);
    const int b11 = in.At(11);
    if ((b9 & 0x02) == 0) {
        address = ((b9 & 1) << 6) | (b8 & 0x3F);
        value = static_cast<std::uint16_t>(((b9 >> 2) & 0x0F) | ((b10 & 0x3F) << 4) | ((b11 & 0x3F) << 10));
        kind = 1;
    } else {
        // Byte 9 bits 2-5 are address bits 7-10, as the byte-write encoder writes them.
        address = (b8 & 0x3F) | ((b9 & 1) << 6) | (((b9 >> 2) & 0x0F) << 7) | ((b10 & 3) << 11);
        value = static_cast<std::uint16_t>(((b10 >> 4) & 3) | ((b11 & 0x3F) << 2));
        kind = 0;
    }
    return true;
}

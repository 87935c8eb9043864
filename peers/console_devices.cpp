#include "peers/console_devices.h"

#include <cstdio>

namespace peers {

namespace {

constexpr int kRequest = 58;
constexpr PackCommand kAnswer = PackCommand::DeviceReply;
constexpr int kProbe = 0;
constexpr int kDisplay = 14;

std::vector<std::uint8_t> Sextets(const std::uint8_t* bytes, std::size_t n)
{
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < n; i += 3)
        for (std::uint8_t s : PackOctets(bytes[i], i + 1 < n ? bytes[i + 1] : 0, i + 2 < n ? bytes[i + 2] : 0))
            out.push_back(s);
    return out;
}

std::string Pad16(std::string text)
{
    text.resize(16, ' ');
    return text;
}

} // namespace

std::array<std::uint8_t, 6> UnitDisplayForKey(int a, int b)
{
    if (a == 255 && b == 240)
        return {'V', 1, 2, 3, 0, 0};
    if (a >= 0 && a <= 9 && b == 240)
        return {'A', static_cast<std::uint8_t>(a), 0, 0, 0, 0};
    if (a == 248 && b == 248)
        return {'L', 14, 6, 1, 2, 0};
    if (a == 253 && b == 253)
        return {0xC1, 0x05, 0x80, 0, 0x40, 0};
    return {'R', static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b), 0, 0, 0};
}

std::string StationDisplayForKey(int code)
{
    if (code == 77)
        return Pad16("MODULE 1") + Pad16("STANVER SIM");
    return Pad16("KEY " + std::to_string(code)) + Pad16("STANVER SIM");
}

CPack CConsoleDevices::Answer(const CPack& request, int subCommand, const std::vector<std::uint8_t>& sextets,
                              int tail) const
{
    CPack built;
    built.BuildCommand(request.m_SrcModule, request.m_SrcSlot, request.m_DstModule, request.m_DstSlot,
                       request.m_Address, kAnswer, subCommand, sextets, tail);
    CPack reply;
    reply.Parse(built.Bytes());
    return reply;
}

std::vector<CPack> CConsoleDevices::Replies(ConsoleDeviceKind kind, int unitKind, int subtype, const CPack& request)
{
    std::vector<CPack> replies;
    if (request.m_Command != kRequest || kind == ConsoleDeviceKind::Silent)
        return replies;
    const bool station = kind == ConsoleDeviceKind::Station;
    const int address = request.m_Address;
    if (request.m_SubCommand == kProbe) {
        std::vector<std::uint8_t> data(6, 0);
        // Byte 8 holds the unit kind; the station console reads its bit 1 as state flag 1 (MECS),
        // so a plain device has it clear.
        data[0] = static_cast<std::uint8_t>(station ? 0x02 : unitKind & 0x3F);
        if (kind == ConsoleDeviceKind::PlainUnit)
            data[0] &= static_cast<std::uint8_t>(~0x02);
        data[1] = kind == ConsoleDeviceKind::LiftUnit ? 0x08 : station ? 0x04 : 0;
        data[3] = static_cast<std::uint8_t>(subtype & 0x1F);
        if (kind == ConsoleDeviceKind::Refusing)
            data[5] = 0x20;
        replies.push_back(Answer(request, kProbe, data, CPack::kNoTail));
        return replies;
    }
    if (request.m_SubCommand != kDisplay || kind == ConsoleDeviceKind::Refusing || kind == ConsoleDeviceKind::PlainUnit)
        return replies;

    ConsoleMessageRecord record;
    record.address = address;
    record.subCommand = request.m_SubCommand;
    const bool hasRecord = request.Length() >= 12;
    if (hasRecord) {
        const auto bytes = UnpackOctets(request.GetByte(2), request.GetByte(3), request.GetByte(4), request.GetByte(5));
        record.x = bytes[0];
        record.a = bytes[1];
        record.b = bytes[2];
    } else {
        record.keepAlive = true;
    }
    std::lock_guard lock(m_Lock);
    m_Messages.push_back(record);
    if (hasRecord && record.x == 239)
        return replies; // the exit message
    if (station) {
        std::string& text = m_StationDisplay[address];
        if (text.empty())
            text = Pad16("") + Pad16("");
        if (hasRecord)
            text = StationDisplayForKey(record.x);
        std::vector<std::uint8_t> bytes(text.begin(), text.end());
        bytes.push_back(' ');
        replies.push_back(Answer(request, kDisplay, Sextets(bytes.data(), bytes.size()), 0));
    } else {
        auto found = m_UnitDisplay.find(address);
        if (found == m_UnitDisplay.end())
            found = m_UnitDisplay.emplace(address, std::array<std::uint8_t, 6>{'V', 1, 2, 3, 0, 0}).first;
        if (hasRecord && record.x == 237)
            found->second = UnitDisplayForKey(record.a, record.b);
        replies.push_back(Answer(request, kDisplay, Sextets(found->second.data(), 6), 0));
    }
    return replies;
}

std::vector<ConsoleMessageRecord> CConsoleDevices::Messages() const
{
    std::lock_guard lock(m_Lock);
    return m_Messages;
}

} // namespace peers

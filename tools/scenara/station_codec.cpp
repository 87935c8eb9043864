#include "tools/scenara/station_codec.h"

#include "platform/codepage.h"

namespace scenara {

std::vector<std::uint8_t> PackKeys(std::string_view keys)
{
    std::vector<std::uint8_t> sextets;
    for (std::size_t i = 0; i < keys.size(); i += 3) {
        const auto at = [&](std::size_t k) {
            return k < keys.size() ? static_cast<std::uint8_t>(keys[k]) : std::uint8_t{0};
        };
        const auto group = PackOctets(at(i), at(i + 1), at(i + 2));
        sextets.insert(sextets.end(), group.begin(), group.end());
    }
    return sextets;
}

std::optional<std::string> UnpackDisplay(const CPack& pack)
{
    const bool reply = pack.Command() == PackCommand::StateReply || pack.Command() == PackCommand::DeviceReply;
    if (!reply || pack.m_SubCommand != kKeysSub || pack.Length() != kDisplayPackLength)
        return std::nullopt;
    const auto bytes = pack.Bytes();
    std::string display;
    for (std::size_t g = 8; g + 4 <= 8 + 44 && display.size() < kDisplayLength; g += 4) {
        const auto octets = UnpackOctets(bytes[g], bytes[g + 1], bytes[g + 2], bytes[g + 3]);
        for (std::uint8_t b : octets)
            if (display.size() < kDisplayLength)
                display += b == 0 ? ' ' : static_cast<char>(b);
    }
    return display;
}

StationIdentity DecodeIdentity(const CPack& pack) noexcept
{
    StationIdentity id;
    id.type = pack.GetByte(2) & 0x3F;
    id.flags = (pack.GetByte(3) >> 2) & 0x03;
    id.subtype = pack.GetByte(5) & 0x3F;
    return id;
}

std::string KeysForLog(std::string_view keys)
{
    std::string shown;
    for (char c : keys) {
        if (c == '\r')
            shown += "\\r";
        else
            shown += c;
    }
    return platform::Cp1251ToUtf8(shown).text;
}

std::string DisplayForLog(std::string_view display) { return platform::Cp1251ToUtf8(display).text; }

} // namespace scenara

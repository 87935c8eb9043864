#include "peers/sim_station.h"

#include <algorithm>
#include <cstdio>

namespace peers {

namespace {

constexpr int kStationCommand = 58;
constexpr int kIdentifySub = 0;
constexpr int kKeysSub = 14;
constexpr int kKindKeepAlive = 60;
constexpr std::uint8_t kLeaveKey = 0xEF;
constexpr std::size_t kValueLength = 8;
constexpr std::size_t kFlagsLength = 4;
constexpr int kTrailerConfirmed = 0;
constexpr char kEnterEditor = 'P';
constexpr char kLeaveEditor = 'Q';

std::string Padded(std::string text)
{
    text.resize(kStationDisplayLength, ' ');
    return text;
}

std::string RightAligned(std::string_view text)
{
    if (text.size() > kValueLength)
        text = text.substr(text.size() - kValueLength);
    return std::string(kValueLength - text.size(), ' ') + std::string(text);
}

bool IsFlags(std::string_view text)
{
    return text.size() == kFlagsLength &&
        std::all_of(text.begin(), text.end(), [](char c) { return c == '0' || c == '1'; });
}

// The key bytes of a keys request: its data sextets (before the 2-sextet tail) as octets,
// the zero bytes of the last group's padding dropped.
std::string KeyBytes(const CPack& request)
{
    const auto bytes = request.Bytes();
    const std::size_t end = bytes.size() >= 10 ? bytes.size() - 2 : bytes.size();
    std::string keys;
    for (std::size_t i = 8; i + 4 <= end; i += 4) {
        const auto octets = UnpackOctets(bytes[i], bytes[i + 1], bytes[i + 2], bytes[i + 3]);
        keys.append(octets.begin(), octets.end());
    }
    while (!keys.empty() && keys.back() == '\0')
        keys.pop_back();
    return keys;
}

} // namespace

std::string PermissionRowText(std::size_t floor, const StationRow& row, bool marked)
{
    char number[8];
    std::snprintf(number, sizeof number, "%02u", static_cast<unsigned>(floor % 100));
    std::string text = "at CUDE CUDE    ";
    text += number;
    text += marked ? '>' : ' ';
    text += row.flags;
    text += ' ';
    text += RightAligned(row.value);
    return Padded(text);
}

CPack StationDisplayAnswer(const DeviceKey& station, const CPack& request, std::string_view display)
{
    std::string bytes = Padded(std::string(display));
    bytes.push_back('\0'); // 11 groups of 3
    std::vector<std::uint8_t> data;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const auto g = PackOctets(static_cast<std::uint8_t>(bytes[i]), static_cast<std::uint8_t>(bytes[i + 1]),
                                  static_cast<std::uint8_t>(bytes[i + 2]));
        data.insert(data.end(), g.begin(), g.end());
    }
    CPack answer;
    answer.BuildCommand(request.m_SrcModule, request.m_SrcSlot, station.module, station.slot, station.address & 0x7F,
                        PackCommand::DeviceReply, kKeysSub, data, kTrailerConfirmed);
    return answer;
}

bool ParseStationRows(std::string_view text, std::vector<StationRow>& out)
{
    std::vector<StationRow> rows;
    while (!text.empty()) {
        const std::size_t end = std::min(text.find(';'), text.size());
        std::string_view item = text.substr(0, end);
        text = end < text.size() ? text.substr(end + 1) : std::string_view();
        const std::size_t blank = item.find(' ');
        StationRow row;
        row.flags = std::string(item.substr(0, std::min(blank, item.size())));
        const std::string_view value = blank == std::string_view::npos ? std::string_view() : item.substr(blank + 1);
        if (row.flags.size() != kFlagsLength || value.size() > kValueLength)
            return false;
        row.value = RightAligned(value);
        rows.push_back(row);
    }
    out = std::move(rows);
    return true;
}

SimStation::SimStation(StationConfig config) : m_Config(std::move(config))
{
    m_Config.display = Padded(m_Config.display);
    for (StationRow& row : m_Config.rows)
        row.value = RightAligned(row.value);
}

std::string SimStation::Display() const
{
    if (!m_InEditor)
        return m_Config.display;
    StationRow shown = m_Config.rows[m_Floor];
    if (m_Editing)
        shown = m_Pending;
    return PermissionRowText(m_Floor, shown, !m_Editing);
}

void SimStation::FlushInput()
{
    if (m_Input.empty())
        return;
    if (!m_Editing)
        m_Pending = m_Config.rows[m_Floor];
    if (IsFlags(m_Input))
        m_Pending.flags = m_Input;
    else
        m_Pending.value = RightAligned(m_Input);
    m_Editing = true;
    m_Input.clear();
}

void SimStation::Keys(std::string_view keys)
{
    if (!m_InEditor) {
        if (keys.size() == 1 && keys[0] == kEnterEditor && !m_Config.rows.empty()) {
            m_InEditor = true;
            m_Floor = 0;
            m_Editing = false;
        }
        return;
    }
    for (char c : keys) {
        switch (c) {
        case '\r':
            FlushInput();
            if (m_Editing)
                m_Config.rows[m_Floor] = m_Pending;
            m_Editing = false;
            break;
        case '>':
        case '<':
            m_Input.clear();
            m_Editing = false;
            if (c == '>' && m_Floor + 1 < m_Config.rows.size())
                ++m_Floor;
            if (c == '<' && m_Floor > 0)
                --m_Floor;
            break;
        case kLeaveEditor:
            m_Input.clear();
            m_Editing = false;
            m_InEditor = false;
            return;
        default:
            m_Input += c;
            break;
        }
    }
    FlushInput();
}

void SimStation::Request(const DeviceKey& key, const CPack& request, std::vector<Emission>& emissions,
                         DeviceEvent& event)
{
    if (request.m_Command != kStationCommand) {
        event.outcome = "not simulated";
        return;
    }
    if (request.m_SubCommand == kIdentifySub) {
        event.request = RequestKind::Identify;
        ++m_Log.identifies;
        if (!m_Config.answersIdentify) {
            event.outcome = "silent";
            return;
        }
        const std::vector<std::uint8_t> data{static_cast<std::uint8_t>(m_Config.type & 0x3F),
                                             static_cast<std::uint8_t>(m_Config.mecs ? 0x04 : 0x00), 0,
                                             static_cast<std::uint8_t>(m_Config.subtype & 0x3F)};
        emissions.push_back({m_Config.answerDelay, LiftUnitAnswer(key, request, kIdentifySub, data, false)});
        event.outcome = "answered";
        return;
    }
    if (request.m_SubCommand != kKeysSub) {
        event.outcome = "not simulated";
        return;
    }
    const std::string keys = KeyBytes(request);
    if (request.m_Kind == kKindKeepAlive && keys.empty()) {
        ++m_Log.keepAlives;
        event.outcome = "keep-alive";
        if (m_Config.echoKeepAlive)
            emissions.push_back({m_Config.answerDelay, StationDisplayAnswer(key, request, Display())});
        return;
    }
    if (keys.size() == 1 && static_cast<std::uint8_t>(keys[0]) == kLeaveKey) {
        ++m_Log.leaves;
        m_InEditor = false;
        m_Editing = false;
        event.outcome = "leave";
        return;
    }
    m_Log.keys.push_back(keys);
    Keys(keys);
    event.outcome = "keys";
    if (!m_Config.answersKeys)
        return;
    for (int i = 0; i < m_Config.junkDisplays; ++i)
        emissions.push_back({m_Config.answerDelay, StationDisplayAnswer(key, request, std::string(32, '.'))});
    emissions.push_back({m_Config.answerDelay, StationDisplayAnswer(key, request, Display())});
}

std::string SimStation::ImageText() const
{
    std::string rows;
    for (const StationRow& row : m_Config.rows) {
        if (!rows.empty())
            rows += ';';
        rows += row.flags + ' ' + row.value;
    }
    std::string text = "display=\"" + Display() + "\" rows=\"" + rows + "\"";
    text += " keys=" + std::to_string(m_Log.keys.size());
    text += " keepalives=" + std::to_string(m_Log.keepAlives);
    text += " leaves=" + std::to_string(m_Log.leaves);
    text += " identifies=" + std::to_string(m_Log.identifies);
    return text;
}

} // namespace peers

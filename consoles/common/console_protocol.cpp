#include "consoles/common/console_protocol.h"

#include <cstdio>

namespace {

using K = KeyAction::Kind;

std::string Format(const char* pattern, int a = 0, int b = 0, int c = 0, int d = 0, int e = 0)
{
    char text[64];
    // The patterns are the fixed ones below.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    std::snprintf(text, sizeof text, pattern, a, b, c, d, e);
#pragma GCC diagnostic pop
    return text;
}

bool IsFrame(const CPack& pack, int length)
{
    return pack.Command() == kConsoleAnswer && pack.m_SubCommand == kDisplaySubCommand && pack.Length() == length;
}

} // namespace

std::array<std::uint8_t, 4> ConsoleRecord(int x, int a, int b)
{
    return PackOctets(static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b));
}

ConsoleMessage ConsoleProbe() { return {ConsoleKind::kRequest, kConsoleCommand, kProbeSubCommand, {}, CPack::kNoTail}; }

ConsoleMessage ConsoleKeepAlive() { return {ConsoleKind::kKeepAlive, kConsoleCommand, kDisplaySubCommand, {}, 65}; }

ConsoleMessage ConsoleExitMessage()
{
    const auto record = ConsoleRecord(239, 0, 0);
    return {ConsoleKind::kRequest, kConsoleCommand, kDisplaySubCommand, {record.begin(), record.end()}, 0};
}

ConsoleMessage BlokverKeyMessage(int a, int b)
{
    const auto record = ConsoleRecord(237, a, b);
    return {ConsoleKind::kRequest, kConsoleCommand, kDisplaySubCommand, {record.begin(), record.end()}, 65};
}

ConsoleMessage StanverKeyMessage(int code)
{
    const auto record = ConsoleRecord(code, 0, 0);
    return {ConsoleKind::kRequest, kConsoleCommand, kDisplaySubCommand, {record.begin(), record.end()}, 65};
}

namespace {

class COwnConsoleTexts final : public IConsoleTexts {
public:
    std::string Text(int id) const override
    {
        switch (id) {
        case ConsoleText::kConnecting:
            return "ПОДКЛЮЧЕНИЕ";
        case ConsoleText::kNoAnswer:
            return "Устройство не отвечает";
        case ConsoleText::kEnterData:
            return "Ввести данные ?";
        case ConsoleText::kNotMecs:
            return "Протокол не MECS";
        case ConsoleText::kConnected:
            return "Подключено";
        case ConsoleText::kMecs:
            return "Протокол MECS";
        case ConsoleText::kNotRmem:
            return "Протокол не RMEM";
        case ConsoleText::kRmem:
            return "Протокол RMEM";
        case ConsoleText::kParamsKeptAside:
            return "Файл параметров повреждён (%s) и сохранён как %s. Параметры заданы заново.";
        default:
            return {};
        }
    }
    std::string Caption(int, CaptionFace, int, const char* own) const override { return own != nullptr ? own : ""; }
};

} // namespace

const IConsoleTexts& OwnConsoleTexts()
{
    static const COwnConsoleTexts texts;
    return texts;
}

ProbeAnswer ReadUnitProbeAnswer(const CPack& pack)
{
    ProbeAnswer answer;
    answer.confirmed = pack.IsConfirmed();
    answer.flag = (pack.GetByte(3) & 0x08) != 0;
    answer.kind = pack.GetByte(2);
    return answer;
}

ProbeAnswer ReadStationProbeAnswer(const CPack& pack)
{
    ProbeAnswer answer;
    answer.confirmed = pack.IsConfirmed();
    answer.flag = pack.m_State.Test(1);
    answer.kind = pack.GetByte(2);
    return answer;
}

std::array<std::uint8_t, 6> BlokverFrameBytes(const CPack& pack)
{
    const auto first = UnpackOctets(pack.GetByte(2), pack.GetByte(3), pack.GetByte(4), pack.GetByte(5));
    const auto second = UnpackOctets(pack.GetByte(6), pack.GetByte(7), pack.GetByte(8), pack.GetByte(9));
    return {first[0], first[1], first[2], second[0], second[1], second[2]};
}

BlokverDisplay BlokverDisplayOf(const std::array<std::uint8_t, 6>& b)
{
    BlokverDisplay d;
    if ((b[0] & 0x80) != 0) {
        d.channelMode = true;
        d.letter = static_cast<char>(b[0] & 0x7F);
        d.value = b[1] + 256u * b[2] + 65536u * b[3] + 16777216u * b[4];
        return d;
    }
    switch (b[0]) {
    case 'A':
        d.line1 = Format("A: %d", b[1]);
        break;
    case 'E':
        d.line1 = Format("E: %d", b[1]);
        break;
    case 'L':
        d.line1 = Format("L: %d", b[1] >> 1);
        d.line2 = Format("   %d %d %d", b[2] >> 1, b[3], b[4]);
        break;
    case 'R':
        d.line1 = Format("R: %d %d", b[1], b[2]);
        break;
    case 'S':
        d.line1 = Format("S: %d %d", b[1], b[2]);
        break;
    case 'V':
        d.line1 = Format("V: %d %d %d", b[1], b[2], b[3]);
        break;
    case 'W':
        if ((b[1] & 0x80) != 0) {
            d.line1 = Format("W: %d", b[1] & 0x7F);
            d.line2 = "Press \"V\"->BREAK!";
        } else if (b[2] == 'E') {
            d.line1 = Format("W: %d%% E %d", b[1] & 0x7F, b[3]);
        } else {
            d.line1 = Format("W: %d%%", b[1] & 0x7F);
        }
        break;
    default:
        if (b[0] <= 32)
            d.line1 = Format("%02X %02X %02X %02X %02X", b[0], b[1], b[2], b[3], b[4]);
        else
            d.line1 = Format("%c: %d %d %d %d", b[0], b[1], b[2], b[3], b[4]);
        break;
    }
    return d;
}

std::optional<BlokverDisplay> DecodeBlokverDisplay(const CPack& pack)
{
    if (!IsFrame(pack, kBlokverFrameLength))
        return std::nullopt;
    return BlokverDisplayOf(BlokverFrameBytes(pack));
}

std::optional<StanverDisplay> DecodeStanverDisplay(const CPack& pack)
{
    if (!IsFrame(pack, kStanverFrameLength))
        return std::nullopt;
    std::string text;
    for (int group = 0; group < 11; ++group) {
        const int s = 2 + 4 * group;
        for (std::uint8_t byte :
             UnpackOctets(pack.GetByte(s), pack.GetByte(s + 1), pack.GetByte(s + 2), pack.GetByte(s + 3)))
            text += byte < 0x20 || byte > 0x7F ? '.' : static_cast<char>(byte);
    }
    return StanverDisplay{text.substr(0, 16), text.substr(16, 16)};
}

// --- Keypads ----------------------------------------------------------------------------

const std::vector<BlokverKey>& BlokverKeys()
{
    static const std::vector<BlokverKey> keys = {
        {1001, {"Запрос", "версии", ""}, {"Сброс", "Varnek"}, {}, 255, 240, K::Send, 0, true, 240, 240, nullptr},
        {1005, {"7", "", ""}, {"Состояние", ""}, {}, 7, 240, K::ChannelDigit, 7, true, 248, 248, nullptr},
        {1006, {"8", "", ""}, {"Этажи", ""}, {"Выходы", ""}, 8, 240, K::ChannelDigit, 8, true, 253, 253, nullptr},
        {1007, {"9", "", ""}, {"Сброс", "блока"}, {"Сброс", "ИТ"}, 9, 240, K::ChannelDigit, 9, true, 121, 248, nullptr},
        {1002, {"Включить", "связь с", "МП"}, {"", ""}, {}, 124, 124, K::Send, 0, false, 0, 0, nullptr},
        {1008, {"4", "", ""}, {"Контр.", "точки"}, {}, 4, 240, K::ChannelDigit, 4, true, 247, 247, nullptr},
        {1009,
         {"5", "", ""},
         {"Датчики", "УБ"},
         {"Датчики", "DZ"},
         5,
         240,
         K::ChannelDigit,
         5,
         true,
         254,
         254,
         nullptr},
        {1010, {"6", "", ""}, {"Чтение", "NVRAM"}, {}, 6, 240, K::ChannelDigit, 6, true, 243, 243, nullptr},
        {1003, {"Ввод", "адреса", ""}, {"", ""}, {}, 241, 240, K::Send, 0, false, 0, 0, nullptr},
        {1011,
         {"1", "", ""},
         {"Включить", "Лифт"},
         {"Включить", "выход"},
         1,
         240,
         K::ChannelDigit,
         1,
         true,
         202,
         248,
         "Включить лифт ?"},
        {1012,
         {"2", "", ""},
         {"Default", "NVRAM"},
         {},
         2,
         240,
         K::ChannelDigit,
         2,
         true,
         227,
         240,
         "Записать default NVRAM ?"},
        {1013,
         {"3", "", ""},
         {"Запись", "NVRAM"},
         {},
         3,
         240,
         K::ChannelDigit,
         3,
         true,
         118,
         240,
         "Записать значение в NVRAM ?"},
        {1015,
         {"0", "", ""},
         {"Выключить", "Лифт"},
         {"Выключить", "выход"},
         0,
         240,
         K::ChannelDigit,
         0,
         true,
         203,
         248,
         nullptr},
        {1016, {"<<", "", ""}, {"", ""}, {}, 245, 240, K::PrevChannel, 0, false, 0, 0, nullptr},
        {1017, {">>", "", ""}, {"Чтение", "RAM"}, {}, 244, 240, K::NextChannel, 0, true, 242, 242, nullptr},
    };
    return keys;
}

const BlokverKey* FindBlokverKey(int id)
{
    for (const BlokverKey& key : BlokverKeys())
        if (key.id == id)
            return &key;
    return nullptr;
}

KeyAction ResolveBlokverKey(int id, bool shift, bool channelMode)
{
    KeyAction action;
    if (id == kShiftKeyId) {
        action.kind = K::ToggleShift;
        return action;
    }
    const BlokverKey* key = FindBlokverKey(id);
    if (key == nullptr)
        return action;
    if (shift) {
        action.shiftOff = true;
        if (key->hasShifted) {
            action.kind = K::Send;
            action.a = key->sa;
            action.b = key->sb;
            action.question = key->question;
        }
        return action;
    }
    if (channelMode && key->channel != K::Send) {
        action.kind = key->channel;
        action.digit = key->digit;
        return action;
    }
    action.kind = K::Send;
    action.a = key->a;
    action.b = key->b;
    return action;
}

const std::vector<StanverKey>& StanverKeys()
{
    static const std::vector<StanverKey> keys = {
        {1001, false, "MODULE", {"", ""}, 77, 77, nullptr},
        {1005, true, "7", {"DISP", "STATE"}, 55, 88, nullptr},
        {1006, true, "8", {"ENT", "CALL"}, 56, 89, nullptr},
        {1007, true, "9", {"TEST", ""}, 57, 72, nullptr},
        {1002, false, "FUNC", {"", ""}, 70, 70, nullptr},
        {1008, true, "4", {"DISP IN", ""}, 52, 101, nullptr},
        {1009, true, "5", {"SET OUT", ""}, 53, 102, nullptr},
        {1010, true, "6", {"", ""}, 54, 82, nullptr},
        {1003, false, "SET", {"", ""}, 83, 83, nullptr},
        {1011, true, "1", {"ON", ""}, 49, 98, nullptr},
        {1012, true, "2", {"UP", ""}, 50, 99, nullptr},
        {1013, true, "3", {"DOWN", ""}, 51, 100, nullptr},
        {1015, true, "0", {"OFF", ""}, 48, 97, nullptr},
        {1016, true, "GO ON", {"GO BACK", ""}, 62, 60, nullptr},
        {1017, true, "CLEAR", {"ENTER", ""}, 127, 13, "Ввести данные ?"},
    };
    return keys;
}

const StanverKey* FindStanverKey(int id)
{
    for (const StanverKey& key : StanverKeys())
        if (key.id == id)
            return &key;
    return nullptr;
}

KeyAction ResolveStanverKey(int id, bool shift)
{
    KeyAction action;
    if (id == kShiftKeyId) {
        action.kind = K::ToggleShift;
        return action;
    }
    const StanverKey* key = FindStanverKey(id);
    if (key == nullptr)
        return action;
    action.kind = K::Send;
    action.a = shift ? key->shiftedCode : key->code;
    action.question = shift ? key->question : nullptr;
    return action;
}

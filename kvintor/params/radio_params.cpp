#include "kvintor/params/radio_params.h"

#include "kvintor/link/kv_strings.h"
#include "kvintor/link/kvintor_ids.h"

#include "kvintor/link/password.h"

#include <algorithm>
#include <cstdio>

namespace kvparams {

namespace {
constexpr int kPowerCodes[16] = {12, 13, 14, 15, 80, 96, 112, 128, 144, 160, 176, 192, 208, 224, 240, 255};
}

int RadioPowerCode(int index) noexcept { return index >= 1 && index <= 16 ? kPowerCodes[index - 1] : 0; }

int RadioPowerIndex(int code) noexcept
{
    for (int i = 0; i < 16; ++i)
        if (kPowerCodes[i] >= code)
            return i + 1;
    return 16;
}

std::string RadioPowerText(int index)
{
    if (index < 1 || index > 16)
        return {};
    const int tenths = 125 + 5 * (index - 1);
    char text[16];
    std::snprintf(text, sizeof text, "%d,%d dBm", tenths / 10, tenths % 10);
    return text;
}

std::vector<std::string> RadioTypeItems()
{
    return {kvintor::Text(kvintor::ids::kModemUnknown), kvintor::Text(kvintor::ids::kModemRmd400), " XStream-019PKG"};
}

std::vector<std::string> RadioChannels(int type)
{
    std::vector<std::string> out;
    if (type == 1)
        for (int i = 0; i < 15; ++i) {
            const int khz = 433200 + 100 * i;
            char text[16];
            std::snprintf(text, sizeof text, "%d,%04d", khz / 1000, (khz % 1000) * 10);
            out.emplace_back(text);
        }
    else if (type == 2)
        for (int i = 1; i <= 7; ++i)
            out.push_back(std::to_string(i));
    return out;
}

std::string RadioChannelLabel(int type)
{
    return type == 1 ? kvintor::Text(kvintor::ids::kFrequencyColumn)
        : type == 2  ? kvintor::Text(kvintor::ids::kChannelColumn)
                     : "";
}

std::string RadioTitle(int type)
{
    return std::string(kvintor::Text(kvintor::ids::kRadioParamsTitle)) +
        (type == 1       ? "(433MHz)"
             : type == 2 ? "(2.4GHz)"
                         : "(433MHz/2.4GHz)");
}

void RadioParams::OnMemory(const MemoryAnswer& answer)
{
    const auto& b = answer.bytes;
    if (answer.address == kPasswordAddress && b.size() >= 4) {
        m_Values.key = KeyFieldAfterRead(b);
        m_Values.keyEdited = false;
    } else if (answer.address == kSoundAddress && b.size() >= 4) {
        m_Values.sensitivity = SoundLevelFromBytes(b[0], b[1]);
        m_Values.volume = SoundLevelFromBytes(b[2], b[3]);
    } else if (answer.address == kRadioAddress && b.size() >= 8) {
        m_Values.type = b[2];
        const int code = b[3];
        m_Values.channel = (code >= 8 && code <= 120 && code % 8 == 0) ? code / 8 - 1 : code;
        m_Values.power = std::clamp(RadioPowerIndex(b[6]), 1, 16);
        m_Byte49 = b[7];
        m_Read = true;
    }
}

void RadioParams::ChooseType(RadioValues& v, int type)
{
    v.type = type;
    v.channel = RadioChannels(type).empty() ? -1 : 0;
    v.power = type == 1 ? 2 : 1;
}

std::optional<FieldCheck> RadioParams::Validate(const RadioValues& v) const
{
    if (v.type == 0)
        return FieldCheck{kvintor::Text(kvintor::ids::kNoModemType), 1272};
    return std::nullopt;
}

MemoryWrites RadioParams::Save(const RadioValues& v, const CIdeaKey* key) const
{
    MemoryWrites w;
    w.words.push_back({11, SoundLevelWord(v.sensitivity)});
    w.words.push_back({12, SoundLevelWord(v.volume)});
    const int channelCode = v.channel >= 0 && v.channel <= 14 ? 8 * (v.channel + 1) : 0;
    w.words.push_back({22, static_cast<std::uint16_t>((channelCode << 8) | (v.type & 0xFF))});
    w.words.push_back({24, static_cast<std::uint16_t>((m_Byte49 << 8) | RadioPowerCode(v.power))});
    if (key != nullptr && KeyChanged(v.keyEdited, v.key))
        w.password = PasswordBytes(v.key, *key);
    return w;
}

} // namespace kvparams

#include "kvintor/params/zurt_params.h"

#include "kvintor/link/kv_strings.h"
#include "kvintor/link/kvintor_ids.h"

#include <bit>

namespace kvparams {

void ZurtFromWords(const ParameterWords& words, ZurtValues& v)
{
    std::uint16_t w = 0;
    if (words.Get(1, w)) {
        v.keyLevel = w >> 8;
        v.keyRegion = w & 0xFF;
    }
    if (words.Get(2, w))
        v.keyNumber = w;
    if (words.Get(8, w)) {
        const int bits = std::popcount(static_cast<unsigned>(w >> 8));
        v.signal = bits == 0 ? 4 : bits;
    }
    if (words.Get(13, w)) {
        v.supply60 = (w & 0x100) != 0;
        v.overloadOff = (w & 0x200) != 0;
    }
    if (words.Get(16, w)) {
        v.type1 = (w & 1) != 0;
        v.type2 = (w & 2) != 0;
        v.crystal = w >> 8;
    }
    if (words.Get(17, w)) {
        v.sound = w & 0xFF;
        v.display = w >> 8;
    }
}

std::optional<std::array<std::pair<int, std::uint16_t>, 4>> ZurtWords(const ParameterWords& words, const ZurtValues& v)
{
    std::uint16_t w8 = 0, w13 = 0, w16 = 0, w17 = 0;
    if (!words.Get(8, w8) || !words.Get(13, w13) || !words.Get(16, w16) || !words.Get(17, w17))
        return std::nullopt;
    const int level = v.signal < 1 ? 1 : v.signal > 8 ? 8 : v.signal;
    w8 = static_cast<std::uint16_t>((w8 & 0xFF) | (((1 << level) - 1) << 8));
    w13 = static_cast<std::uint16_t>((w13 & ~0x300) | (v.supply60 ? 0x100 : 0) | (v.overloadOff ? 0x200 : 0));
    w16 = static_cast<std::uint16_t>((w16 & 0xFC) | (v.type1 ? 1 : 0) | (v.type2 ? 2 : 0) | ((v.crystal & 0xFF) << 8));
    w17 = static_cast<std::uint16_t>((v.sound & 0xFF) | ((v.display & 0xFF) << 8));
    return std::array<std::pair<int, std::uint16_t>, 4>{{{8, w8}, {13, w13}, {16, w16}, {17, w17}}};
}

ZurtRules ZurtKindRules(int kind, int major, int minor)
{
    auto below = [&](int maj, int min) { return major == maj && minor < min; };
    ZurtRules r;
    switch (kind) {
    case 0:
        r = {kvintor::Text(kvintor::ids::kLineDevicesUnits),
             kvintor::Text(kvintor::ids::kLineDevicesIt),
             {1053, 1055, 1057, 1059}};
        if (below(1, 6))
            r.disabled.insert(1051);
        if (below(1, 15) || below(2, 7) || below(3, 2))
            r.disabled.insert(1054);
        break;
    case 1:
        r = {kvintor::Text(kvintor::ids::kLineDevicesNork),
             kvintor::Text(kvintor::ids::kLineDevicesNork),
             {1050, 1051, 1054, 1055, 1057, 1059}};
        break;
    case 3:
        r = {kvintor::Text(kvintor::ids::kLineDevicesUnits),
             kvintor::Text(kvintor::ids::kLineDevicesNork),
             {1057, 1059}};
        if (below(2, 7) || below(3, 2))
            r.disabled.insert(1054);
        break;
    case 4:
        r = {kvintor::Text(kvintor::ids::kLineDevicesUnits), kvintor::Text(kvintor::ids::kLineDevicesNork), {}};
        break;
    case 5:
        r = {kvintor::Text(kvintor::ids::kLineDevicesUnits),
             kvintor::Text(kvintor::ids::kLineDevicesNork),
             {1054, 1055}};
        break;
    case 6:
        r = {kvintor::Text(kvintor::ids::kLineDevicesUnits),
             kvintor::Text(kvintor::ids::kLineDevicesNork),
             {1054, 1055, 1057, 1059}};
        break;
    default:
        break;
    }
    return r;
}

std::vector<std::string> ZurtCrystals()
{
    return {kvintor::Text(kvintor::ids::kFrequencyUnknown), kvintor::Text(kvintor::ids::kFrequency43),
            kvintor::Text(kvintor::ids::kFrequency48), kvintor::Text(kvintor::ids::kFrequency455)};
}
std::vector<std::string> ZurtSoundModes()
{
    return {kvintor::Text(kvintor::ids::kSoundAlwaysOff), kvintor::Text(kvintor::ids::kSoundClassic),
            kvintor::Text(kvintor::ids::kSoundClassicWithServiceKey), kvintor::Text(kvintor::ids::kSoundAlwaysOn)};
}
std::vector<std::string> ZurtDisplayModes()
{
    return {kvintor::Text(kvintor::ids::kDisplayLinkOnly), kvintor::Text(kvintor::ids::kDisplayClassic)};
}

} // namespace kvparams

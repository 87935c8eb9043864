#pragma once

// The local-bus controller's settings held in its parameter words 1, 2, 8, 13, 16, 17.

#include "kvintor/link/parameter_words.h"

#include <array>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace kvparams {

struct ZurtValues {
    int keyLevel = 0, keyRegion = 0, keyNumber = 0;
    int signal = 4; // 1..8
    bool type1 = false, type2 = false;
    int crystal = 0, sound = 0, display = 0;
    bool supply60 = false, overloadOff = false;
};

// The values the words give (words not read leave their fields as they are).
void ZurtFromWords(const ParameterWords& words, ZurtValues& v);
// Words 8, 13, 16, 17 built from the words read and the values; nullopt when one of them
// was not read.
std::optional<std::array<std::pair<int, std::uint16_t>, 4>> ZurtWords(const ParameterWords& words, const ZurtValues& v);

// The kind rules: texts of boxes 1050 and 1051 (empty: unchanged) and the disabled controls.
struct ZurtRules {
    std::string text1050, text1051;
    std::set<int> disabled;
};
ZurtRules ZurtKindRules(int kind, int major, int minor);

std::vector<std::string> ZurtCrystals();
std::vector<std::string> ZurtSoundModes();
std::vector<std::string> ZurtDisplayModes();

} // namespace kvparams

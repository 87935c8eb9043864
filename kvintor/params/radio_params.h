#pragma once

// The radio link controller's settings: modem type, frequency or channel, transmit power,
// sound levels and the network key.

#include "core/crypto/idea.h"
#include "kvintor/params/link_memory.h"
#include "kvintor/params/eth_params.h"

#include <string>
#include <vector>

namespace kvparams {

// Power index 1..16 ↔ code and text.
int RadioPowerCode(int index) noexcept; // 0 outside 1..16
int RadioPowerIndex(int code) noexcept; // the first index whose code is not below
std::string RadioPowerText(int index);
// Items of the type box, the channel list and its label, the title suffix.
std::vector<std::string> RadioTypeItems();
std::vector<std::string> RadioChannels(int type);
std::string RadioChannelLabel(int type);
std::string RadioTitle(int type);

struct RadioValues {
    int type = 0;
    int channel = -1; // index into the channel list
    int power = 1;
    int sensitivity = 1;
    int volume = 1;
    std::string key = kKeyPlaceholder;
    bool keyEdited = false;
};

class RadioParams {
public:
    static std::vector<std::pair<int, int>> Reads() { return {{kSoundAddress, 4}, {kRadioAddress, 8}}; }
    void OnMemory(const MemoryAnswer& answer);
    void OnRestartNotice() { m_Read = false; }
    // A new modem type chosen: first channel, power 2 for type 1 and 1 for type 2.
    static void ChooseType(RadioValues& v, int type);

    std::optional<FieldCheck> Validate(const RadioValues& v) const;
    MemoryWrites Save(const RadioValues& v, const CIdeaKey* key) const;

    RadioValues m_Values;
    std::uint8_t m_Byte49 = 0;
    bool m_Read = false;
};

} // namespace kvparams

// The hexadecimal readers: byte fields, MAC addresses and the typed byte fields of Kvintor's
// parameter dialogs. What they take, their writers give back; what they refuse, they refuse
// without writing past their buffers.

#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_input.h"
#include "kvintor/params/slot_params.h"
#include "platform/text.h"
#include "remote/net_xml.h"

#include <array>
#include <cstdio>

namespace {

std::string Lower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text = fuzz::Text(std::span<const std::uint8_t>(data, size));
    std::array<std::uint8_t, 16> bytes{};
    const std::size_t count = std::min<std::size_t>(text.size() / 2, bytes.size());
    if (platform::ParseHexBytes(text, std::span<std::uint8_t>(bytes.data(), count))) {
        std::string again;
        for (std::size_t i = 0; i < count; ++i) {
            char pair[3];
            std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
            again += pair;
        }
        FUZZ_CHECK(again == Lower(text));
    }
    std::array<std::uint8_t, 6> mac{};
    if (ParseMac(text, mac)) {
        std::array<std::uint8_t, 6> back{};
        FUZZ_CHECK(ParseMac(FormatMac(mac), back) && back == mac);
    }
    const int value = kvparams::ParseHex(text);
    FUZZ_CHECK(value >= -1 && value <= 255);
    if (value >= 0)
        FUZZ_CHECK(kvparams::ParseHex(kvparams::FilterHex(text)) == value);
    const int binary = kvparams::ParseBinary(text);
    FUZZ_CHECK(binary >= -1 && binary <= 255);
    return 0;
}

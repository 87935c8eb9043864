#include "kvintor/firmware/iap_protocol.h"

#include "kvintor/link/kv_strings.h"

#include <cstdio>

#include "core/bus/pack.h"
#include "platform/codepage.h"

namespace {

constexpr int kErrorTexts[] = {
    4295, 4296, 4297, 4298, 4299, 4300, 4301, 4302, 4303,
};

constexpr const char* kLockPrefix = "{8497D228-56ED-4e2d-9568-C91A2E3D2589";

} // namespace

std::array<std::uint8_t, kIapShortRequestBytes> BuildIapShortRequest(IapOp op, int page)
{
    return {static_cast<std::uint8_t>(static_cast<int>(op) & 0x1F), static_cast<std::uint8_t>(page & 0x0F), 0, 0};
}

std::array<std::uint8_t, kIapFragmentRequestBytes> BuildIapFragmentRequest(std::span<const std::uint8_t, 32> data,
                                                                           int page, int fragment, bool last)
{
    std::array<std::uint8_t, kIapFragmentRequestBytes> out{};
    out[0] = static_cast<std::uint8_t>(static_cast<int>(IapOp::WriteFragment) | (last ? 0 : 0x20));
    out[1] = static_cast<std::uint8_t>((page & 0x0F) | (((fragment >> 12) & 3) << 4));
    out[2] = static_cast<std::uint8_t>(fragment & 0x3F);
    out[3] = static_cast<std::uint8_t>((fragment >> 6) & 0x3F);
    std::size_t at = 4;
    for (std::size_t i = 0; i < data.size(); i += 3) {
        const std::uint8_t b0 = data[i];
        const std::uint8_t b1 = i + 1 < data.size() ? data[i + 1] : 0;
        const std::uint8_t b2 = i + 2 < data.size() ? data[i + 2] : 0;
        for (std::uint8_t s : PackOctets(b0, b1, b2))
            out[at++] = s;
    }
    return out;
}

IapHeader DecodeIapHeader(std::uint8_t h0, std::uint8_t h1, std::uint8_t h2, std::uint8_t h3) noexcept
{
    IapHeader h;
    h.op = h0 & 0x1F;
    h.error = (h0 & 0x20) != 0;
    h.page = h1 & 0x0F;
    h.fragment = (h2 & 0x3F) | ((h3 & 0x3F) << 6) | (((h1 >> 4) & 3) << 12);
    return h;
}

std::vector<std::uint8_t> UnpackIapPayload(std::span<const std::uint8_t> sextets)
{
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < sextets.size() && out.size() < kIapPayloadBytes; i += 4) {
        const std::size_t have = std::min<std::size_t>(4, sextets.size() - i);
        std::uint8_t s[4] = {0, 0, 0, 0};
        for (std::size_t k = 0; k < have; ++k)
            s[k] = sextets[i + k];
        const auto bytes = UnpackOctets(s[0], s[1], s[2], s[3]);
        // n sextets hold (6n / 8) whole bytes.
        const std::size_t whole = have * 6 / 8;
        for (std::size_t k = 0; k < whole && out.size() < kIapPayloadBytes; ++k)
            out.push_back(bytes[k]);
    }
    return out;
}

std::optional<IapAnswer> DecodeIapAnswer(std::span<const std::uint8_t> sextets)
{
    if (sextets.size() < 4)
        return std::nullopt;
    IapAnswer a;
    a.header = DecodeIapHeader(sextets[0], sextets[1], sextets[2], sextets[3]);
    const auto rest = sextets.subspan(4);
    if (a.header.error)
        a.errorCode = rest.empty() ? 0 : rest[0];
    else
        a.payload = UnpackIapPayload(rest);
    return a;
}

std::optional<IapGeneral> DecodeIapGeneral(std::span<const std::uint8_t> payload)
{
    if (payload.size() < 4)
        return std::nullopt;
    return IapGeneral{payload[0], payload[1], payload[2], payload[3]};
}

std::optional<PageDescriptor> DecodePageDescriptor(std::span<const std::uint8_t> payload)
{
    if (payload.size() < 16)
        return std::nullopt;
    PageDescriptor d;
    d.stateByte = payload[0];
    switch (payload[0]) {
    case 0x55:
        d.state = PageState::Empty;
        break;
    case 0xAA:
        d.state = PageState::Image;
        break;
    case 0xBB:
        d.state = PageState::Loading;
        break;
    default:
        d.state = PageState::Garbage;
        break;
    }
    d.active = d.state == PageState::Image && payload[1] == 0x55;
    const int high = payload[6] == 0xFF ? 0 : payload[6];
    d.length = payload[2] | (payload[3] << 8) | (high << 16);
    d.hardwarePart = payload[4];
    d.softwarePart = payload[5];
    std::string raw;
    for (std::size_t i = 8; i < 16 && payload[i] != 0; ++i)
        raw.push_back(static_cast<char>(payload[i]));
    d.descriptor = platform::Cp1251ToUtf8(raw).text;
    return d;
}

std::string IapErrorText(int code)
{
    if (code >= 1 && code <= static_cast<int>(std::size(kErrorTexts)))
        return kvintor::Text(kErrorTexts[code - 1]);
    return "???";
}

std::string IapErrorSuffix(int code) { return " (" + std::to_string(code) + ") " + IapErrorText(code); }

FragmentAck CheckFragmentAck(int sent, bool last, int reported) noexcept
{
    if (reported == ExpectedFragmentAck(sent, last))
        return FragmentAck::Acknowledged;
    if (!last && reported == sent)
        return FragmentAck::Repeated;
    return FragmentAck::Broken;
}

int ExpectedFragmentAck(int sent, bool last) noexcept { return last ? sent : sent + 1; }

std::string PageLockName(int module, int slot, int device, int page)
{
    char name[96];
    std::snprintf(name, sizeof name, "%s_%d_%d_%d_%d}", kLockPrefix, module, slot, device, page);
    return name;
}

std::string PageLockName(int module, int slot, int page)
{
    char name[96];
    std::snprintf(name, sizeof name, "%s_%d_%d_%d}", kLockPrefix, module, slot, page);
    return name;
}

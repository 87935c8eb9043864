#include "peers/kvintor_bus/sim_iap_module.h"

#include <algorithm>

#include "core/bus/pack.h"

namespace {

constexpr int kOpGeneral = 1;
constexpr int kOpDescriptor = 2;
constexpr int kOpErase = 3;
constexpr int kOpWrite = 4;
constexpr int kOpActivate = 5;
constexpr int kOpUpdate = 6;

constexpr int kErrUnerased = 1;
constexpr int kErrBadImage = 2;
constexpr int kErrActiveWrite = 3;
constexpr int kErrNoPage = 4;
constexpr int kErrNotStarted = 5;
constexpr int kErrEraseActive = 8;
constexpr int kErrActivateEmpty = 9;

void PutOctets(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes)
{
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::uint8_t b0 = bytes[i];
        const std::uint8_t b1 = i + 1 < bytes.size() ? bytes[i + 1] : 0;
        const std::uint8_t b2 = i + 2 < bytes.size() ? bytes[i + 2] : 0;
        for (std::uint8_t s : PackOctets(b0, b1, b2))
            out.push_back(s);
    }
}

std::vector<std::uint8_t> Header(int op, bool error, int page, int fragment)
{
    return {static_cast<std::uint8_t>((op & 0x1F) | (error ? 0x20 : 0)),
            static_cast<std::uint8_t>((page & 0x0F) | (((fragment >> 12) & 3) << 4)),
            static_cast<std::uint8_t>(fragment & 0x3F), static_cast<std::uint8_t>((fragment >> 6) & 0x3F)};
}

std::vector<std::uint8_t> Error(int op, int page, int fragment, int code)
{
    auto out = Header(op, true, page, fragment);
    out.push_back(static_cast<std::uint8_t>(code & 0x3F));
    return out;
}

std::vector<std::uint8_t> UnpackData(std::span<const std::uint8_t> sextets)
{
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i + 3 < sextets.size() && out.size() < 32; i += 4) {
        for (std::uint8_t b : UnpackOctets(sextets[i], sextets[i + 1], sextets[i + 2], sextets[i + 3]))
            if (out.size() < 32)
                out.push_back(b);
    }
    return out;
}

} // namespace

std::optional<std::vector<std::uint8_t>> SimIapModule::Handle(std::span<const std::uint8_t> request)
{
    if (request.size() < 4)
        return std::nullopt;
    requests.emplace_back(request.begin(), request.end());
    if (silent)
        return std::nullopt;
    const int op = request[0] & 0x1F;
    const int page = request[1] & 0x0F;
    const int fragment = (request[2] & 0x3F) | ((request[3] & 0x3F) << 6) | (((request[1] >> 4) & 3) << 12);
    const int count = static_cast<int>(pages.size());
    const bool pageValid = page >= 1 && page <= count;
    SimIapPage* p = pageValid ? &pages[static_cast<std::size_t>(page - 1)] : nullptr;

    switch (op) {
    case kOpGeneral: {
        auto out = Header(op, false, page, 0);
        const std::uint8_t general[] = {static_cast<std::uint8_t>(hardwarePart),
                                        static_cast<std::uint8_t>(softwarePart), static_cast<std::uint8_t>(count),
                                        static_cast<std::uint8_t>(loaderInactive)};
        PutOctets(out, general);
        return out;
    }
    case kOpDescriptor: {
        if (!p)
            return Error(op, page, 0, kErrNoPage);
        std::uint8_t d[16] = {};
        d[0] = p->state;
        d[1] = p->active ? 0x55 : 0;
        const std::size_t length = p->data.size();
        d[2] = static_cast<std::uint8_t>(length & 0xFF);
        d[3] = static_cast<std::uint8_t>((length >> 8) & 0xFF);
        d[4] = static_cast<std::uint8_t>(p->hardwarePart);
        d[5] = static_cast<std::uint8_t>(p->softwarePart);
        d[6] = static_cast<std::uint8_t>((length >> 16) & 0xFF);
        for (std::size_t i = 0; i < 8 && i < p->descriptor.size(); ++i)
            d[8 + i] = static_cast<std::uint8_t>(p->descriptor[i]);
        auto out = Header(op, false, page, 0);
        PutOctets(out, d);
        return out;
    }
    case kOpErase:
        if (!p)
            return Error(op, page, 0, kErrNoPage);
        if (p->active)
            return Error(op, page, 0, kErrEraseActive);
        *p = SimIapPage{};
        return Header(op, false, page, 0);
    case kOpWrite: {
        if (!p)
            return Error(op, page, fragment, kErrNoPage);
        if (p->active)
            return Error(op, page, fragment, kErrActiveWrite);
        const bool last = (request[0] & 0x20) == 0;
        if (fragment == 0) {
            // A load starts on an erased page, or again from the start on the one being loaded.
            if (p->state != 0x55 && !(p->state == 0xBB && m_LoadingPage == page))
                return Error(op, page, fragment, kErrUnerased);
            p->state = 0xBB;
            p->data.clear();
            m_LoadingPage = page;
            m_NextFragment = 0;
            m_LoadComplete = false;
        } else if (m_LoadingPage != page) {
            return Error(op, page, fragment, kErrNotStarted);
        }
        if (fragment == m_NextFragment) {
            const auto data = UnpackData(request.subspan(4));
            p->data.insert(p->data.end(), data.begin(), data.end());
            m_NextFragment = fragment + 1;
            m_LoadComplete = last;
        }
        if (last && badImage) {
            badImage = false;
            m_LoadComplete = false;
            return Error(op, page, fragment, kErrBadImage);
        }
        int ack = last ? fragment : fragment + 1;
        if (repeatAck && !last) {
            repeatAck = false;
            ack = fragment;
            m_NextFragment = fragment; // the device did not take it
            p->data.resize(static_cast<std::size_t>(fragment) * 32);
        } else if (jumpFragment) {
            jumpFragment = false;
            ack = fragment + 2;
        }
        return Header(op, false, page, ack);
    }
    case kOpActivate:
        if (page == 0) {
            loaderInactive = 0;
            for (auto& each : pages)
                each.active = false;
            return Header(op, false, page, 0);
        }
        if (!p)
            return Error(op, page, 0, kErrNoPage);
        if (p->state != 0xAA)
            return Error(op, page, 0, kErrActivateEmpty);
        for (auto& each : pages)
            each.active = false;
        p->active = true;
        loaderInactive = 1;
        return Header(op, false, page, 0);
    case kOpUpdate:
        for (int i = 1; i <= count; ++i) {
            if (page != 0 && page != i)
                continue;
            SimIapPage& each = pages[static_cast<std::size_t>(i - 1)];
            // Only a load that reached its last fragment makes an image; one broken off
            // stays a page being loaded, to be erased.
            if (each.state == 0xBB && i == m_LoadingPage && m_LoadComplete && !each.data.empty()) {
                each.state = 0xAA;
                each.hardwarePart = hardwarePart;
                each.softwarePart = softwarePart;
                if (each.descriptor.empty())
                    each.descriptor = "FW" + std::to_string(i);
            }
        }
        return Header(op, false, page, 0);
    default:
        return std::nullopt;
    }
}

CPack BuildIapSlotAnswer(int dstModule, int dstSlot, int module, int slot, std::span<const std::uint8_t> answer)
{
    std::vector<std::uint8_t> data;
    data.push_back(1);
    data.insert(data.end(), answer.begin(), answer.end());
    CPack pack;
    pack.BuildShort(dstModule, dstSlot, module, slot, PackCommand::SlotAnswer, data);
    return pack;
}

CPack BuildIapDeviceAnswer(int dstModule, int dstSlot, int module, int slot, int address,
                           std::span<const std::uint8_t> answer, bool refused)
{
    // The trailer as a tail value: 0 gives 00 00 (answered), 2 gives 00 20 (refused).
    CPack pack;
    pack.BuildCommand(dstModule, dstSlot, module, slot, address, PackCommand::DeviceReply, 17, answer, refused ? 2 : 0);
    return pack;
}

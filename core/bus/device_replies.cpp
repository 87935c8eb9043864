#include "core/bus/device_replies.h"

#include <vector>

bool BuildMemoryReply(CPack& pack, int dstModule, int dstSlot, int srcModule, int srcSlot, int address, int count,
                      int status, std::span<const std::uint8_t> data)
{
    pack.Clear();
    const std::size_t groups = (data.size() + 2) / 3;
    // Header and four fields (10 bytes), then four sextets per group of three octets.
    if (count < 0 || count > 63 || 10 + 4 * groups > static_cast<std::size_t>(CPack::kMaxLength))
        return false;
    std::vector<std::uint8_t> body{static_cast<std::uint8_t>(address & 0x3F),
                                   static_cast<std::uint8_t>((address >> 6) & 0x3F),
                                   static_cast<std::uint8_t>(count & 0x3F), static_cast<std::uint8_t>(status & 0x3F)};
    const auto octet = [&](std::size_t i) { return i < data.size() ? data[i] : std::uint8_t{0}; };
    for (std::size_t i = 0; i < data.size(); i += 3)
        for (std::uint8_t s : PackOctets(octet(i), octet(i + 1), octet(i + 2)))
            body.push_back(s);
    return pack.BuildShort(dstModule, dstSlot, srcModule, srcSlot, PackCommand::MemoryReply, body);
}

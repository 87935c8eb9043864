// The consoles' display frames and probe answers: any pack decodes inside itself; a unit's
// panel decodes the same from the pack and from its six frame bytes, and a station's two
// lines hold 16 printable characters each.

#include "consoles/common/console_protocol.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    CPack pack;
    if (!pack.Parse(std::span<const std::uint8_t>(data, size)))
        return 0;
    pack.Decode();
    if (const auto panel = DecodeBlokverDisplay(pack))
        FUZZ_CHECK(*panel == BlokverDisplayOf(BlokverFrameBytes(pack)));
    if (const auto lines = DecodeStanverDisplay(pack)) {
        for (const std::string* line : {&lines->line1, &lines->line2}) {
            FUZZ_CHECK(line->size() == 16);
            for (char c : *line)
                FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) <= 0x7F);
        }
    }
    (void)ReadUnitProbeAnswer(pack);
    (void)ReadStationProbeAnswer(pack);
    return 0;
}

// Frames: whatever Load accepts as valid re-serialises to the same bytes. The packs it yields,
// put into a new frame with its header, ident and marks, give the received frame back.

#include "core/bus/pack_frame.h"
#include "fuzz/fuzz_check.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    CPackFrame frame;
    frame.Load(std::span<const std::uint8_t>(data, size), 255);
    FUZZ_CHECK(frame.Length() <= CPackFrame::kMaxLength);
    const bool valid = frame.IsValid();

    // The reader agrees with the split's verdict (valid: the packs chain to the end), leaves
    // the frame as it was, and a second reader reads the same packs.
    const CPackFrame before = frame;
    CPack pack;
    std::vector<CPack> packs;
    auto reader = frame.Packs();
    while (reader.Next(pack))
        packs.push_back(pack);
    FUZZ_CHECK((reader.Offset() == frame.Length()) == valid);
    FUZZ_CHECK(frame == before);
    std::size_t again = 0;
    for (auto second = frame.Packs(); second.Next(pack); ++again)
        FUZZ_CHECK(again < packs.size() && pack == packs[again]);
    FUZZ_CHECK(again == packs.size());
    if (!valid || frame.Length() < 1)
        return 0;

    // The wire form: header, the ident, the packs, the marks at the end.
    std::vector<std::uint8_t> wire{frame.Bytes()[0]};
    if (frame.HasIdent())
        wire.push_back(static_cast<std::uint8_t>(0x80 | frame.IdentValue()));
    for (const CPack& p : packs) {
        wire.push_back(static_cast<std::uint8_t>(p.Length() + 1));
        wire.insert(wire.end(), p.Bytes().begin(), p.Bytes().end());
    }
    for (std::uint8_t mark : frame.Marks())
        wire.push_back(static_cast<std::uint8_t>(0x40 | mark));
    FUZZ_CHECK(wire.size() <= CPackFrame::kMaxLength);

    CPackFrame received;
    received.Load(wire, 255);
    FUZZ_CHECK(received.IsValid());
    FUZZ_CHECK(received.HasIdent() == frame.HasIdent());
    FUZZ_CHECK(std::vector<std::uint8_t>(received.Bytes().begin(), received.Bytes().end()) ==
               std::vector<std::uint8_t>(frame.Bytes().begin(), frame.Bytes().end()));
    FUZZ_CHECK(std::vector<std::uint8_t>(received.Marks().begin(), received.Marks().end()) ==
               std::vector<std::uint8_t>(frame.Marks().begin(), frame.Marks().end()));
    return 0;
}

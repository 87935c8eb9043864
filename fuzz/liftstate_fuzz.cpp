// Pocketa's lift-state records: whatever pack a unit sends, the main state, its bits and bytes
// and the unpacked data stay inside the pack and their buffers.

#include "fuzz/fuzz_check.h"
#include "pocketa/model/lift_state.h"

#include <array>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    CPack pack;
    if (!pack.Parse(std::span<const std::uint8_t>(data, size)))
        return 0;
    pack.Decode();
    const MainState::Block block = MainState::GetMainState(pack);
    FUZZ_CHECK(block.length == 0 || block.length == 4 || block.length == 8 || block.length == 12 ||
               block.length == 20);
    const int mainSize = MainState::GetMainStateSize(pack);
    FUZZ_CHECK(mainSize >= -1 && mainSize <= 2);
    FUZZ_CHECK((mainSize == -1) == !MainState::IsMainStatePack(pack));
    for (int n = 0; n < 64; ++n) {
        (void)MainState::TestMainStateBit(block, n);
        (void)MainState::TestStateBit(pack, n);
    }
    (void)MainState::GetMainByte14(pack);
    (void)MainState::GetMainNibble15(pack);
    (void)MainState::GetMainByte16(pack);
    (void)MainState::GetMainByte17(pack);
    std::array<std::uint8_t, 48> out{};
    for (int count : {0, 4, 8, 44, 64})
        for (int from : {0, 1, 6, 40})
            (void)UnpackData(pack, count, from, std::span<std::uint8_t>(out.data(), 33));
    (void)UnpackSextets(static_cast<int>(size), std::span<const std::uint8_t>(data, size), out);
    return 0;
}

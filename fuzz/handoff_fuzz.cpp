// Movix's hand-off record as another start left it: whatever bytes are there, the monitor
// reads its strings within their fields (127, 15, 400 characters), takes only lifts with a
// slot, module and address in range, and clears pending.

#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_input.h"
#include "movix/model/instance_handoff.h"

#include <cstring>
#include <filesystem>
#include <unistd.h>

namespace {

InstanceHandOff& Record()
{
    static InstanceHandOff record = [] { return InstanceHandOff((fuzz::FuzzFolder() / "handoff").string()); }();
    static const bool open = [] {
        std::string error;
        FUZZ_CHECK(record.Open(error));
        return record.BecomeMonitor();
    }();
    (void)open;
    return record;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    InstanceHandOff& record = Record();
    std::memset(record.Data(), 0, handoff::kSize);
    std::memcpy(record.Data(), data, std::min(size, handoff::kSize));
    const std::int32_t pending = 1;
    std::memcpy(record.Data() + handoff::kPending, &pending, 4);
    LiftSettings lift;
    const InstanceHandOff::Taken taken = record.Take(lift);
    FUZZ_CHECK(taken != InstanceHandOff::Taken::Nothing);
    std::int32_t after = -1;
    std::memcpy(&after, record.Data() + handoff::kPending, 4);
    FUZZ_CHECK(after == 0);
    if (taken == InstanceHandOff::Taken::Lift) {
        FUZZ_CHECK(lift.slot >= 0 && lift.slot <= 15);
        FUZZ_CHECK(lift.module >= 0 && lift.module <= 255);
        FUZZ_CHECK(lift.address >= 1 && lift.address <= 127);
        // windows-1251 bytes become at most 3 bytes of UTF-8 each.
        FUZZ_CHECK(lift.site.size() <= 3 * (handoff::kLSize - 1));
        FUZZ_CHECK(lift.name.size() <= 3 * (handoff::kISize - 1));
        FUZZ_CHECK(lift.floorLabels.size() <= 3 * (handoff::kFSize - 1));
    }
    return 0;
}

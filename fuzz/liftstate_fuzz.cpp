// Lift-state records: whatever pack a unit sends, the main state and the station message
// decode to values inside their ranges, and the same pack decodes the same way twice.

#include "core/bus/lift_main_state.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    CPack pack;
    if (!pack.Parse(std::span<const std::uint8_t>(data, size)))
        return 0;
    pack.Decode();
    const LiftMainState state = DecodeMainState(pack);
    FUZZ_CHECK(state.format >= -1 && state.format <= 2);
    FUZZ_CHECK(state.door >= LiftMainState::kDoorNotGiven && state.door <= LiftMainState::kDoorClosed);
    FUZZ_CHECK(state.motion >= LiftMainState::kMoving && state.motion <= LiftMainState::kStanding);
    FUZZ_CHECK(state.load >= 0 && state.load <= LiftMainState::kMaxLoad);
    FUZZ_CHECK(state.floor >= 0 && state.floor < 64);
    FUZZ_CHECK(state.mode >= 0 && state.mode < 16);
    FUZZ_CHECK(state.stationNumber >= 0 && state.stationNumber < 256);
    if (!state.power || state.format < 1)
        FUZZ_CHECK(state.floor == 0 && state.mode == 0 && state.type == 0);
    FUZZ_CHECK(DecodeMainState(pack) == state);
    const StationMessageReport report = DecodeStationMessage(pack);
    FUZZ_CHECK(report.messageClass >= 0 && report.messageClass < 256);
    FUZZ_CHECK(DecodeStationMessage(pack) == report);
    return 0;
}

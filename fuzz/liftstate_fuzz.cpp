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
    const bus::LiftMainState state = bus::DecodeMainState(pack);
    FUZZ_CHECK(state.format >= -1 && state.format <= 2);
    FUZZ_CHECK(state.door >= bus::Door::NotGiven && state.door <= bus::Door::Closed);
    FUZZ_CHECK(state.motion >= bus::Motion::Moving && state.motion <= bus::Motion::Standing);
    FUZZ_CHECK(state.load >= 0 && state.load <= bus::LiftMainState::kMaxLoad);
    FUZZ_CHECK(state.floor >= 0 && state.floor < 64);
    FUZZ_CHECK(state.mode >= 0 && state.mode < 16);
    FUZZ_CHECK(state.stationNumber >= 0 && state.stationNumber < 256);
    if (!state.power || state.format < 1)
        FUZZ_CHECK(state.floor == 0 && state.mode == 0 && state.type == 0);
    FUZZ_CHECK(bus::DecodeMainState(pack) == state);
    const bus::StationMessageReport report = bus::DecodeStationMessage(pack);
    FUZZ_CHECK(report.messageClass >= 0 && report.messageClass < 256);
    FUZZ_CHECK(bus::DecodeStationMessage(pack) == report);
    return 0;
}

#include "core/bus/lift_main_state.h"

namespace {
std::uint8_t At(const CPack& pack, int index) noexcept
{
    return index >= 0 && index < pack.Length() ? pack.Bytes()[static_cast<std::size_t>(index)] : 0;
}
} // namespace

LiftMainState DecodeMainState(const CPack& pack) noexcept
{
    using S = LiftMainState;
    S state;
    if (pack.Command() != PackCommand::DeviceReply || pack.m_SubCommand != kMainStateSubCommand)
        return state;
    state.format = MainStateFormat(pack);
    state.record = GetMainState(pack);
    const std::uint8_t power = At(pack, S::kPowerByte);
    const std::uint8_t motion = At(pack, S::kMotionByte);
    state.power = (power & S::kPowerBit) != 0;
    if (!state.power)
        return state;
    const bool moving = (motion & S::kMovingBit) != 0;
    if (!state.HasDetails()) {
        state.motion = moving ? S::kMoving : S::kStanding;
        if (power & S::kDoorGivenBit)
            state.door = (power & S::kDoorClosedBit) ? S::kDoorClosed : S::kDoorOpen;
    } else {
        const auto bit = [&pack](int n) { return TestStateBit(pack, n); };
        if (moving) {
            const bool up = bit(S::kStateBitUp);
            const bool down = bit(S::kStateBitDown);
            state.motion = up && !down ? S::kMovingUp : down && !up ? S::kMovingDown : S::kMoving;
        }
        for (int level = S::kMaxLoad; level > 0 && state.load == 0; --level)
            if (bit(S::kStateBitLoad1 + level - 1))
                state.load = level;
        state.door = bit(S::kStateBitDoorOpen) ? S::kDoorOpen : S::kDoorClosed;
        state.floor = At(pack, S::kFloorByte) & 0x3F;
        state.mode = At(pack, S::kModeByte) & 0x0F;
        state.type = At(pack, S::kTypeByte) & 0x3F;
        state.subType = At(pack, S::kSubTypeByte) & 0x3F;
        state.stationNumber = ((At(pack, S::kStationHighByte) & 0x3F) << 2) | ((At(pack, S::kStationLowByte) >> 4) & 3);
        state.stationFlag = bit(S::kStateBitStationMessage);
        if (state.format == 2)
            for (int i = 0; i < S::kFloorMarksLength; ++i)
                state.floorMarks[static_cast<std::size_t>(i)] = At(pack, S::kFloorMarksByte + i);
    }
    // Opening, then closing, win over what the door bits say.
    if (motion & S::kOpeningBit)
        state.door = S::kDoorOpening;
    if (motion & S::kClosingBit)
        state.door = S::kDoorClosing;
    return state;
}

StationMessageReport DecodeStationMessage(const CPack& pack) noexcept
{
    StationMessageReport report;
    report.code = static_cast<std::uint16_t>((At(pack, 8) & 0x3F) | ((At(pack, 9) & 0x3F) << 6) | (At(pack, 10) << 12));
    if (pack.Length() >= StationMessageReport::kDetailsLength) {
        const auto octets = UnpackOctets(At(pack, 12), At(pack, 13), At(pack, 14), At(pack, 15));
        report.hasDetails = true;
        report.messageClass = octets[0];
        report.sub = octets[1];
        report.value = octets[2];
    }
    return report;
}

#include "core/bus/lift_main_state.h"

#include "core/text/name_table.h"

namespace bus {
namespace {
constexpr NamedValue<DeviceSubCommand> kSubCommandNames[] = {
    {DeviceSubCommand::Identification, "Identification"},
    {DeviceSubCommand::StateRecord, "StateRecord"},
    {DeviceSubCommand::Floors, "Floors"},
    {DeviceSubCommand::StationMessage, "StationMessage"},
    {DeviceSubCommand::Restart, "Restart"},
    {DeviceSubCommand::MainState, "MainState"},
};

std::uint8_t At(const CPack& pack, int index) noexcept
{
    return index >= 0 && index < pack.Length() ? pack.Bytes()[static_cast<std::size_t>(index)] : 0;
}

bool IsMainState(const CPack& pack) noexcept
{
    return pack.Command() == PackCommand::DeviceReply &&
        pack.m_SubCommand == static_cast<int>(DeviceSubCommand::MainState);
}
} // namespace

const char* DeviceSubCommandName(DeviceSubCommand sub) noexcept { return NameOf(kSubCommandNames, sub, "Unknown"); }

DeviceSubCommand ClassifyDeviceReply(const CPack& pack) noexcept
{
    if (pack.Command() != PackCommand::DeviceReply)
        return DeviceSubCommand::Unknown;
    switch (pack.m_SubCommand) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 7:
    case 8:
        return DeviceSubCommand::StateRecord;
    case static_cast<int>(DeviceSubCommand::Identification):
    case static_cast<int>(DeviceSubCommand::Floors):
    case static_cast<int>(DeviceSubCommand::StationMessage):
    case static_cast<int>(DeviceSubCommand::Restart):
    case static_cast<int>(DeviceSubCommand::MainState):
        return static_cast<DeviceSubCommand>(pack.m_SubCommand);
    default:
        return DeviceSubCommand::Unknown;
    }
}

Identification DecodeIdentification(const CPack& pack) noexcept
{
    return {At(pack, 8), At(pack, 11), (At(pack, 9) >> 2) & 3};
}

FloorsReport DecodeFloors(const CPack& pack) noexcept { return {At(pack, 8) >> 1, At(pack, 9) >> 1}; }

CDevState DecodeStateRecord(const CPack& pack) noexcept
{
    CDevState state;
    const auto bytes = pack.Bytes();
    if (bytes.size() > 8)
        state.SetFromReply(bytes.subspan(8));
    state.m_Extra = 1;
    state.m_Origin = CDevState::kOriginReply;
    return state;
}

int DecodeRestartCode(const CPack& pack) noexcept { return (At(pack, 8) & 0x3F) | ((At(pack, 9) & 3) << 6); }

bool SlotTakesSubscriptions(const CPack& pack) noexcept { return pack.Length() >= 10 && (At(pack, 9) & 0x02) != 0; }

int MainStateFormat(const CPack& pack) noexcept
{
    if (pack.Length() >= kMainStateFormat2Length)
        return 2;
    if (pack.Length() >= kMainStateFormat1Length)
        return 1;
    return 0;
}

bool TestStateBit(const CPack& pack, int bit) noexcept
{
    if (!IsMainState(pack) || pack.Length() < kMainStateFormat1Length || bit < 0)
        return false;
    const int index = 12 + bit / 6;
    if (index >= pack.Length())
        return false;
    return (At(pack, index) >> (bit % 6)) & 1;
}

MainStateRecord GetMainState(const CPack& pack) noexcept
{
    MainStateRecord record;
    if (pack.Command() == PackCommand::MainState)
        record.count = 8;
    else if (IsMainState(pack))
        record.count = pack.Length() < kMainStateFormat1Length ? 4 : pack.Length() < kMainStateFormat2Length ? 12 : 20;
    for (int i = 0; i < record.count; ++i)
        record.bytes[static_cast<std::size_t>(i)] = At(pack, 8 + i);
    return record;
}

LiftMainState DecodeMainState(const CPack& pack) noexcept
{
    using S = LiftMainState;
    S state;
    if (!IsMainState(pack))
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
        state.motion = moving ? Motion::Moving : Motion::Standing;
        if (power & S::kDoorGivenBit)
            state.door = (power & S::kDoorClosedBit) ? Door::Closed : Door::Open;
    } else {
        const auto bit = [&pack](int n) { return TestStateBit(pack, n); };
        if (moving) {
            const bool up = bit(S::kStateBitUp);
            const bool down = bit(S::kStateBitDown);
            state.motion = up && !down ? Motion::MovingUp : down && !up ? Motion::MovingDown : Motion::Moving;
        }
        for (int level = S::kMaxLoad; level > 0 && state.load == 0; --level)
            if (bit(S::kStateBitLoad1 + level - 1))
                state.load = level;
        state.door = bit(S::kStateBitDoorOpen) ? Door::Open : Door::Closed;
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
        state.door = Door::Opening;
    if (motion & S::kClosingBit)
        state.door = Door::Closing;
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

} // namespace bus

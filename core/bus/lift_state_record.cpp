#include "core/bus/lift_state_record.h"

namespace bus {

namespace {
bool Gone(const CDevState& s) noexcept
{
    return s.Test(CDevState::kFlagNoInformation) || s.Test(CDevState::kFlagNoLink);
}
} // namespace

StateRecordStep ReactToStateRecord(const CDevState& before, const CDevState& after)
{
    const auto cameOn = [&](int flag) { return !before.Test(flag) && after.Test(flag); };
    StateRecordStep step;
    if (cameOn(kFlagStationMessage)) {
        step.messageAnew = true;
        step.requests.push_back({.action = PollAction::Ask, .sub = DeviceSubCommand::StationMessage});
    }
    if (cameOn(kFlagUnitRestart))
        step.requests.push_back({.action = PollAction::Ask, .sub = DeviceSubCommand::Restart});
    step.linkFlagsChanged = before.Test(CDevState::kFlagNoInformation) != after.Test(CDevState::kFlagNoInformation) ||
        before.Test(CDevState::kFlagNoLink) != after.Test(CDevState::kFlagNoLink);
    step.linkBack = Gone(before) && !Gone(after);
    return step;
}

} // namespace bus

#pragma once

// What a lift view does when its unit's state record comes in. Each view keeps the record its
// own way; from the record before and the one kept, this says what to ask the unit and whether
// the view starts its station message or the whole unit anew.

#include "core/bus/lift_poll_plan.h"
#include "core/bus/pack.h"

#include <vector>

namespace bus {

// Flags of the state record the reaction reads.
inline constexpr int kFlagStationMessage = 0; // a station message waits
inline constexpr int kFlagUnitRestart = 1;    // the unit restarted; its restart code waits

// How often an empty station message is asked again after the flag came on.
inline constexpr int kStationMessageRetries = 2;

struct StateRecordStep {
    // In send order, each flushed on its own: the station message, then the restart code.
    std::vector<PollRequest> requests;
    // The station message flag came on: the message shown is cleared and may be asked again
    // kStationMessageRetries times.
    bool messageAnew = false;
    bool linkFlagsChanged = false; // no information or no link came on or went off
    // The unit came back from no link or no information: the view resets the unit.
    bool linkBack = false;

    bool operator==(const StateRecordStep&) const = default;
};

StateRecordStep ReactToStateRecord(const CDevState& before, const CDevState& after);

} // namespace bus

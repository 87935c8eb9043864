#pragma once

// What the lift dialog takes from the packs of its own unit beside the model's decoders:
// kind changes, floors, the main state with door, motion, load and floor, and the state
// reports with what they mean for the picture and the list. No windows here: the dialog
// applies the outcome.

#include "pocketa/model/lift_model.h"
#include "pocketa/model/lift_state.h"

namespace pocketa::lift {

struct LiftDisplayUpdate {
    bool kindText = false;  // the kind text changed
    bool list = false;      // the state list must be filled again
    bool picture = false;   // the car picture must be repainted
    bool floorText = false; // the floor text must show the current floor
    void Merge(const LiftDisplayUpdate& other) noexcept
    {
        kindText |= other.kindText;
        list |= other.list;
        picture |= other.picture;
        floorText |= other.floorText;
    }
};

class CLiftDecoder {
public:
    // `shownKind`: the kind whose text the dialog shows.
    CLiftDecoder(CLiftModel& model, CPocketaDev& unit);

    int ShownKind() const noexcept { return m_ShownKind; }

    // One pack of the received queue: slot status, the unit's own rules for its own pack, then
    // the model's decoder with this unit left out.
    LiftDisplayUpdate ApplyPack(const CPack& pack);

    // The own-unit rules, one pack each (a confirmed pack of the unit).
    LiftDisplayUpdate ApplyStateMessage(const CPack& pack);
    LiftDisplayUpdate ApplyFloors(const CPack& pack);
    LiftDisplayUpdate ApplyMainState(const CPack& pack);

private:
    bool IsOwn(const CPack& pack) const noexcept;
    // A pack through the model's decoder for this unit alone.
    bool ApplyThroughModel(const CPack& pack);

    CLiftModel& m_Model;
    CPocketaDev& m_Unit;
    int m_Subnet = -1;
    int m_Node = -1;
    int m_Slot = -1;
    int m_ShownKind = 0;
};

} // namespace pocketa::lift

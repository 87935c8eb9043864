#pragma once

// What the lift dialog shows of the packs it pops: the model applies each pack once to the unit
// it names; this turns what changed for the dialog's own unit into what to redraw (the kind
// text, the list, the floor, the car picture). No windows here: the dialog applies the outcome.

#include "pocketa/model/lift_model.h"
#include "pocketa/model/lift_state.h"

class CParDev;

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
    CLiftDecoder(CLiftModel& model, CPocketaDev& unit);

    // The kind whose text the dialog shows.
    int ShownKind() const noexcept { return m_ShownKind; }

    // One pack of the received queue, through the model once, with this unit as the shown one.
    LiftDisplayUpdate ApplyPack(const CPack& pack);

private:
    LiftDisplayUpdate Show(const LiftPackOutcome& out, CParDev& par);

    CLiftModel& m_Model;
    CPocketaDev& m_Unit;
    int m_ShownKind = 0;
};

} // namespace pocketa::lift

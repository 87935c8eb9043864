#pragma once

// What the windows need of the monitored lifts, in one interface: the application
// implements it over the lift collection, the server link and the lift threads; the window
// tests implement it over a table of lift states. Every call is made on the GUI thread.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "movix/ui/lift_look.h"

// What the lift dialog shows and decides from.
struct LiftFacts {
    std::string site; // L
    std::string name; // I
    int N = 0;        // subnet; 65536 + R on the manager server
    int U = 0;
    int S = 0;
    int A = 0;
    std::bitset<kStateFlagCount> flags;
    int noVoltage = 0;
    int stateFormat = -1;
    std::uint16_t messageCode = 0; // station message code
};

enum class GgsMode : int { MachineRoom = 0, Car = 1 };

// How a voice-link request went: taken by the server, not sent because the lift's server
// side has no link, refused by the server, or failed with the reconnect's box. Every outcome
// but Sent has said why in a box (none in scenario mode, where there is no server).
enum class GgsRequest { Sent, NoLink, Refused, Failed };

class CLiftBoard {
public:
    virtual ~CLiftBoard() = default;

    // Lifts in column order.
    virtual int LiftCount() const = 0;
    virtual LiftLook Look(int column) const = 0;
    // Column of a lift by identity; nullopt once it is gone.
    virtual std::optional<int> ColumnOf(int liftId) const = 0;
    // Identity of the lift in a column (0 <= column < LiftCount()).
    virtual int LiftIdAt(int column) const = 0;
    // Rows the view needs: max(floors - B) + max(B); the largest floor base.
    virtual int RowCount() const = 0;
    virtual int MaxFloorBase() const = 0;

    // The floor under the pointer at the last click (it names the menu's floor items).
    virtual void SetSelectedFloor(int liftId, int floor) = 0;
    // Stops every thread, removes the lift and renumbers the columns; the threads start
    // again when lifts are left. False when it was not there.
    virtual bool RemoveLift(int liftId) = 0;

    // The lift dialog.
    virtual std::optional<LiftFacts> Facts(int liftId) const = 0;
    virtual std::string StateText(int liftId, int flag) const = 0;
    virtual std::string StationMessageText(int liftId) const = 0;
    virtual GgsRequest ConnectGgs(int liftId, GgsMode mode) = 0;
    virtual GgsRequest DisconnectGgs(int liftId) = 0;
    // The lift's slot reports its voice link as up.
    virtual bool VoiceLinkUp(int liftId) const = 0;
    // The lift's own two threads (held while a voice link is on).
    virtual void StopLift(int liftId) = 0;
    virtual void StartLift(int liftId) = 0;
    // True when a voice-link notice for this slot (subnet, module, slot) names the lift's
    // slot; a manager notice (slot unset) names the lift when it is on the manager server.
    virtual bool IsSlotOf(int liftId, const std::optional<std::array<int, 3>>& slot) const = 0;
};

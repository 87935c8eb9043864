#pragma once

// What the engine asks of the windows. The engine calls these from its worker threads (and
// from the GUI thread); an implementation never draws in the call: it posts an event carrying
// the lift's identity and does the work on the GUI thread. A lift id that names no lift by the
// time the event is handled (the lift was removed) is ignored.

#include <string>

// The identity of one slot of the device tree: subnet (channel) N, module U, slot S.
struct SlotKey {
    int subnet = 0;
    int module = 0;
    int slot = 0;

    bool operator==(const SlotKey&) const = default;
};

class LiftViewSink {
public:
    virtual ~LiftViewSink() = default;

    // One piece of one lift's column: the car, the floor marks, the mode tile.
    virtual void DrawCar(int liftId) = 0;
    virtual void DrawFloorMarks(int liftId) = 0;
    virtual void DrawStatusIcon(int liftId) = 0;
    // The whole view, without and with fitting the main frame to the lifts.
    virtual void Repaint() = 0;
    virtual void RepaintAndFit() = 0;
    // The loudspeaker link of a slot came up (notice 31 value 1 from the line server).
    virtual void GgsUp(const SlotKey& slot) = 0;
    // The manager server's Notify; the open lift dialog takes it for its manager lift.
    virtual void ManagerNotify(int value) = 0;
    // "%d (0x%x) - %s" of the code, a full stop and the context, in an error box. Code -1: the
    // system's last error (already resolved by the caller when it passes errno's value).
    virtual void ShowSystemError(int code, const std::string& context) = 0;
    // A plain error box with this text.
    virtual void ShowError(const std::string& text) = 0;
};

// A sink that does nothing: for tests and for a monitor without windows.
class NullLiftViewSink : public LiftViewSink {
public:
    void DrawCar(int) override { }
    void DrawFloorMarks(int) override { }
    void DrawStatusIcon(int) override { }
    void Repaint() override { }
    void RepaintAndFit() override { }
    void GgsUp(const SlotKey&) override { }
    void ManagerNotify(int) override { }
    void ShowSystemError(int, const std::string&) override { }
    void ShowError(const std::string&) override { }
};

#pragma once

// Movix's root of the device tree: creates Movix's slots, finds lifts by their numbers and
// hands flushed frames to the link. The server link itself is attached by the link layer
// (FrameLink); without one, frames go nowhere (scenario mode).

#include "core/bus/device_tree.h"
#include "movix/model/lift.h"

#include <atomic>
#include <memory>

// Where the tree's flushed frames go: the line or manager server, or a recorder in tests.
class FrameLink {
public:
    virtual ~FrameLink() = default;
    // A flushed frame of `subnet` with the direct channel its sender named (-1: none). May
    // throw ErrorXML when the link refuses it after its retry.
    virtual void SendFrame(CPult& subnet, const CPackFrame& frame, int directChannel) = 0;
};

class CMovixPult : public CDisp {
public:
    CMovixPult();
    ~CMovixPult() override;

    void SendPack(CPult* subnet, CPackFrame* frame) override;
    void SendFrame(CPult* subnet, CPackFrame* frame, bool noIdent, int directChannel) override;
    std::unique_ptr<CSlot> NewSlot(CUM* module, int number, int type) override;

    // Frames are dropped while not running (before the start and after the end).
    void SetRunning(bool running) noexcept { m_Running = running; }
    bool IsRunning() const noexcept { return m_Running.load(); }
    // The link the frames go to; null: nowhere. Set while no lift thread runs.
    void SetLink(FrameLink* link) noexcept { m_Link = link; }
    FrameLink* Link() const noexcept { return m_Link; }

    // The lift of these numbers, walking subnet, module, slot and device; null as soon as one
    // step finds nothing.
    CLift* FindHandOffLift(const LiftSettings& settings) const;
    // Finds or creates subnet, module and slot (type 1), adds the lift (column `column`),
    // builds the links and sets the own address: (0, 8) for a manager subnet (65536 and
    // above), else (255, 15). Null when the slot already has a device at that address.
    CLift* AddLift(const LiftSettings& settings, int column, const LiftContext& context);

private:
    std::atomic<bool> m_Running{false};
    FrameLink* m_Link = nullptr;
};

// The first subnet with that number in the list.
CPult* FindSubnetByNumber(int number, const std::vector<std::unique_ptr<CPult>>& subnets) noexcept;

#pragma once

// The network model of lifts as Pocketa builds it from the remote node tree, the lookups by
// address its decoders use, the decoders of received packs and the lift counters.

#include "core/bus/device_tree.h"
#include "core/bus/lift_unit.h"
#include "core/bus/pack_frame.h"

#include <cstdint>
#include <functional>

class CPocketaDev;
class CPocketaSlot;
class CRemotNode;

// What one pack did to the unit it names.
struct LiftPackOutcome {
    CPocketaDev* device = nullptr; // null: the pack names no unit of the model, or is no reply
    bus::DeviceSubCommand sub = bus::DeviceSubCommand::Unknown;
    bus::UnitStep step;
    CDevState recordBefore; // a state record: the one kept before it
    bool changed = false;   // the unit's state list must be filled again
};

struct LiftCounters {
    std::uint16_t total = 0;
    std::uint16_t faulty = 0;
    std::uint16_t calling = 0;
    std::uint16_t noData = 0;
    bool operator==(const LiftCounters&) const = default;
};

class CLiftModel : public CDisp {
public:
    // The handheld's own position in every subnet.
    static constexpr int kOwnModule = 255;
    static constexpr int kOwnSlot = 15;

    CLiftModel() = default;
    ~CLiftModel() override;

    std::unique_ptr<CSlot> NewSlot(CUM* module, int number, int type) override;
    std::unique_ptr<CDev> NewDevice(CSlot* slot, int address) override;

    CPocketaSlot* FindSlot(int subnet, int node, int slot) const noexcept;
    CPocketaDev* FindDevice(int subnet, int node, int slot, int address) const noexcept;

    // Every device of the model, in model order.
    void ForEachDevice(const std::function<void(CPocketaDev&)>& visit) const;
    // Counts the lifts by their top state class.
    LiftCounters CountLifts() const;
    CPocketaDev* FindNextUnasked() const;
    bool HasNoDataDevice() const;
    void ClearAskedMarks();

    // Adds a subnet, module, slot and device for every unit node (kinds 70 and 80 with a
    // subnet), in pre-order from `node`.
    void BuildModel(CRemotNode& node);

    // A received pack (its channel is the subnet), once: a slot report to its slot, a confirmed
    // lift reply to the unit it names, through the unit's step; what the step asks is sent.
    // `shown` is the unit whose dialog is open: only it takes floors and main states, and an
    // answer to its station message request ends the retries.
    LiftPackOutcome ApplyPack(const CPack& pack, const CPocketaDev* shown = nullptr);
};

#pragma once

// The network model of lifts as Pocketa builds it from the remote node tree, the lookups by
// address its decoders use, the decoders of received packs and the lift counters.

#include "core/bus/device_tree.h"
#include "core/bus/pack_frame.h"

#include <cstdint>
#include <functional>

class CPocketaDev;
class CPocketaSlot;
class CRemotNode;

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

    // Decoders of a received pack (its channel is the subnet); the views call both for every
    // pack they pop.
    void ApplySlotStatus(const CPack& pack);
    // Returns true when the unit's display changed. `excepted`'s packs are left alone.
    bool ApplyLiftMessages(const CPack& pack, const CDev* excepted = nullptr);

private:
    void ApplyState(CPocketaDev& device, const CPack& pack);
    bool m_Changed = false;
};

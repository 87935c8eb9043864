#pragma once

// The local-bus controller's front panel: 31 lift-unit cells with their lamps and the
// refresh button; a listed unit's menu excludes it or opens its firmware or NVRAM window.

#include "kvintor/ui/kv_app.h"

#include <QDialog>

#include <array>
#include <functional>

class CMngLB;
class KvSlot;
class QMenu;

class CPanelZURT : public QDialog, public IFrameReceiver {
    Q_OBJECT
public:
    CPanelZURT(CKvintorApp& app, KvSlot& slot, QWidget* parent = nullptr);

    void OnFramePack(const CPack& pack) override;
    void RequestStates();
    void OnExcludeLiftUnit(int unit);
    // The lift-unit menu items for `unit` (empty when it is not listed).
    std::vector<int> LiftUnitMenuItems(int unit) const;

    CMngLB* Cell(int unit) const { return m_Cells[static_cast<std::size_t>(unit - 1)]; }

    // Firmware and NVRAM of a unit: run by the main dialog.
    std::function<void(int item, int unit)> onLiftUnitCommand;
    std::function<int(QMenu& menu, QPoint global)> chooseMenu;

private:
    void OnCellPress(CMngLB& cell, QPoint global);

    CKvintorApp& m_App;
    KvSlot& m_Slot;
    std::array<CMngLB*, 31> m_Cells{};
};

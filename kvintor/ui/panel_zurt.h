#pragma once

// The local-bus controller's front panel: 31 lift-unit cells with their lamps and the
// refresh button; a listed unit's menu excludes it or opens its firmware or NVRAM window.

#include "kvintor/ui/kv_app.h"
#include "platform/clock.h"

#include <QDialog>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class CMngLB;
class KvSlot;
class QMenu;
class QTimer;
class SendBatch;

class CPanelZURT : public QDialog, public IFrameReceiver {
    Q_OBJECT
public:
    CPanelZURT(CKvintorApp& app, KvSlot& slot, QWidget* parent = nullptr,
               platform::Clock& clock = platform::SystemClock::Instance());
    ~CPanelZURT() override;

    void OnFramePack(const CPack& pack) override;
    // The list words, then every unit's state; a frame of it the controller does not take
    // ends the read, with one box.
    void RequestStates();
    // The exclusion goes out acknowledged; once the controller took it, its list and the
    // unit's state are read again. Not taken: the failure box, the cell as the controller
    // has it.
    void OnExcludeLiftUnit(int unit);
    bool Excluding() const { return m_Exclude.batch != nullptr; }
    bool Reading() const { return m_Read.batch != nullptr; }
    std::chrono::milliseconds writeLimit{std::chrono::seconds(30)};
    // The lift-unit menu items for `unit` (empty when it is not listed).
    std::vector<int> LiftUnitMenuItems(int unit) const;

    CMngLB* Cell(int unit) const { return m_Cells[static_cast<std::size_t>(unit - 1)]; }

    // Firmware and NVRAM of a unit: run by the main dialog.
    std::function<void(int item, int unit)> onLiftUnitCommand;
    std::function<int(QMenu& menu, QPoint global)> chooseMenu;

private:
    // Requests or a write on their way, and when they went out.
    struct Watched {
        std::shared_ptr<SendBatch> batch;
        platform::SteadyTime sent{};
    };
    void OnCellPress(CMngLB& cell, QPoint global);
    void Watch(Watched& w, std::shared_ptr<SendBatch> batch);
    // The outcome once settled (failed when `writeLimit` passed first); nullopt while pending.
    std::optional<bool> Settle(Watched& w);
    void PollTraffic();
    void ReadUnit(int unit);

    CKvintorApp& m_App;
    KvSlot& m_Slot;
    platform::Clock& m_Clock;
    Watched m_Exclude;
    Watched m_Read;
    int m_ExcludeUnit = 0;
    QTimer* m_TrafficTimer = nullptr;
    std::array<CMngLB*, 31> m_Cells{};
};

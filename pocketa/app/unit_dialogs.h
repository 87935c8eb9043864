#pragma once

// The unit dialogs of Pocketa (lift dialog, station console, unit console) run through one
// runner, from the node tree and from the error lists alike. A dialog is made by its factory
// for the unit's device; while it runs modally it is the active receiver and gets the
// forwarded messages as CAppEvent events (numbers in platform/qt/app_event.h); afterwards the
// receiver that was active before is restored.

#include <QDialog>
#include <QPointer>

#include <functional>
#include <memory>

class CDev;
class CPocketaCore;

namespace pocketa::app {

// Command numbers of the unit dialogs.
inline constexpr int kUnitControl = 32777;    // lift dialog
inline constexpr int kStationConsole = 32771; // station console twin
inline constexpr int kUnitConsole = 32772;    // unit console twin

// Makes the dialog for a unit's device; null opens nothing.
using UnitDialogFactory = std::function<std::unique_ptr<QDialog>(CDev& unit, QWidget* parent)>;

struct UnitDialogFactories {
    UnitDialogFactory liftDialog;  // 32777
    UnitDialogFactory stationTwin; // 32771
    UnitDialogFactory unitTwin;    // 32772
};

class CUnitDialogRunner {
public:
    explicit CUnitDialogRunner(CPocketaCore& core, UnitDialogFactories factories = {});
    ~CUnitDialogRunner();

    // Replaces the factory of one command (32777, 32771 or 32772); other numbers are ignored.
    void SetFactory(int command, UnitDialogFactory factory);
    const UnitDialogFactory& Factory(int command) const;

    // Runs the command's dialog for the device modally; false when nothing opened (no factory
    // or the factory made none). Returns after the dialog ended.
    bool Run(int command, CDev& unit, QWidget* parent);
    // The dialog running now (the innermost one), or null.
    QDialog* Current() const { return m_Current; }

private:
    CPocketaCore& m_Core;
    UnitDialogFactories m_Factories;
    QPointer<QDialog> m_Current;
};

} // namespace pocketa::app

#include "pocketa/app/unit_dialogs.h"

#include "pocketa/app/posting_receiver.h"

namespace pocketa::app {

CUnitDialogRunner::CUnitDialogRunner(CPocketaCore& core, UnitDialogFactories factories)
    : m_Core(core), m_Factories(std::move(factories))
{
}

CUnitDialogRunner::~CUnitDialogRunner() = default;

void CUnitDialogRunner::SetFactory(int command, UnitDialogFactory factory)
{
    switch (command) {
    case kUnitControl:
        m_Factories.liftDialog = std::move(factory);
        break;
    case kStationConsole:
        m_Factories.stationTwin = std::move(factory);
        break;
    case kUnitConsole:
        m_Factories.unitTwin = std::move(factory);
        break;
    default:
        break;
    }
}

const UnitDialogFactory& CUnitDialogRunner::Factory(int command) const
{
    static const UnitDialogFactory none;
    switch (command) {
    case kUnitControl:
        return m_Factories.liftDialog;
    case kStationConsole:
        return m_Factories.stationTwin;
    case kUnitConsole:
        return m_Factories.unitTwin;
    default:
        return none;
    }
}

bool CUnitDialogRunner::Run(int command, CDev& unit, QWidget* parent)
{
    const UnitDialogFactory& factory = Factory(command);
    if (!factory)
        return false;
    std::unique_ptr<QDialog> dialog = factory(unit, parent);
    if (!dialog)
        return false;
    IMessageReceiver* previous = m_Core.ActiveReceiver();
    CPostingReceiver receiver(dialog.get());
    QPointer<QDialog> outer = m_Current;
    m_Current = dialog.get();
    m_Core.SetActiveReceiver(&receiver);
    dialog->exec();
    m_Core.SetActiveReceiver(previous);
    m_Current = outer;
    return true;
}

} // namespace pocketa::app

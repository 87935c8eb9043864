// Kvintor: setting up the node equipment of the lift dispatch system over a serial lift bus.

#include "core/app/file_message_boxes.h"
#include "core/app/test_hooks.h"
#include "core/app/program_folder.h"
#include "core/shell/qt_message_boxes.h"
#include "kvintor/link/kvintor_services.h"
#include "kvintor/ui/kv_app.h"
#include "kvintor/ui/kv_test_driver.h"
#include "kvintor/ui/kvintor_dlg.h"
#include "platform/named_lock.h"
#include "platform/port_list.h"
#include "platform/qt/app_event.h"
#include "platform/qt/program_application.h"
#include "platform/qt/settings.h"

#include <cstdlib>
#include <filesystem>

namespace {

// Modem lines emulated on every port: the setting Kvintor/EmulatedModemLines or the
// environment variable KVINTOR_EMULATED_MODEM_LINES=1 (a pseudo-terminal gets them anyway).
bool EmulateModemLines()
{
    const char* env = std::getenv("KVINTOR_EMULATED_MODEM_LINES");
    if (env != nullptr && env[0] != '\0')
        return std::string(env) == "1";
    return CZorvSettings("Kvintor").value("Kvintor/EmulatedModemLines", false).toBool();
}

} // namespace

int main(int argc, char** argv)
{
    platform::qt::ProgramApplication qt(argc, argv);
    SetApplicationIdentity("Kvintor");
    ReserveAppEventTypes();

    const std::filesystem::path folder = ProgramFolder("Kvintor");
    CQtMessageBoxService shownBoxes("Kvintor");
    // Test-only hooks, all off unless ZORV_TEST_HOOKS=1: answered boxes and a file of actions.
    const std::unique_ptr<CFileScriptedMessageBoxes> scriptedBoxes = CFileScriptedMessageBoxes::FromEnvironment();
    CMessageBoxService& boxes =
        scriptedBoxes != nullptr ? static_cast<CMessageBoxService&>(*scriptedBoxes) : shownBoxes;
    const std::string actionFile = app::TestHookVariable(app::kTestActionsVariable);
    const char* actions = actionFile.empty() ? nullptr : actionFile.c_str();
    KvintorServices::Options options;
    options.emulateModemLines = EmulateModemLines();
    KvintorServices services(options);
    services.Errors().SetMessageBoxes(&boxes);
    services.Start(folder);
    services.m_PortList = platform::ListSerialPorts();
    if (!services.m_PortList.empty())
        services.m_PortName = services.m_PortList.front();

    CKvintorApp app(services, boxes, folder, platform::NamedLock::DefaultFolder("kvintor"));
    // The settings are open only while they are read and written, not for the whole run.
    app.SetFirmwareFileFolder(CZorvSettings("Kvintor").value("Kvintor/FirmwareFolder").toString().toStdString());
    int code = 0;
    {
        CKvintorDlg dialog(app);
        if (actions != nullptr && actions[0] != '\0')
            kvintor::ui::StartKvintorTestActions(dialog, ReadLines(actions).value_or(std::vector<std::string>{}));
        shownBoxes.SetOwner(&dialog);
        dialog.exec();
        shownBoxes.SetOwner(nullptr);
    }
    CZorvSettings("Kvintor").setValue("Kvintor/FirmwareFolder",
                                      QString::fromStdString(app.FirmwareFileFolder().string()));
    services.Stop();
    return code;
}

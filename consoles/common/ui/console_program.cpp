#include "consoles/common/ui/console_program.h"

#include "platform/qt/widget_map.h"

#include <QPointer>

#include <cstdlib>
#include <sstream>
#include <vector>

#include "consoles/common/console_reports.h"
#include "consoles/common/handheld_log.h"
#include "consoles/common/password_store.h"
#include "consoles/common/ui/connect_dialog.h"
#include "consoles/common/ui/console_test_driver.h"
#include "core/app/test_hooks.h"
#include "core/app/file_message_boxes.h"
#include "core/shell/qt_message_boxes.h"
#include "core/app/program_folder.h"
#include "platform/qt/app_event.h"
#include "platform/qt/program_application.h"

namespace {

std::string Variable(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// Hands the driver's events to the open console.
class CConsoleRouter final : public QObject {
public:
    explicit CConsoleRouter(CMessageBoxService& boxes) : m_Boxes(boxes) { }

    void SetConsole(CConsoleDlg* console) { m_Console = console; }
    void Post(platform::AppEvent number) { QCoreApplication::postEvent(this, new CAppEvent(number)); }

    bool event(QEvent* e) override
    {
        switch (static_cast<platform::AppEvent>(e->type())) {
        case platform::AppEvent::LinkLost:
            if (!m_LinkLostShown) {
                m_LinkLostShown = true;
                m_Boxes.Show("Связь прервалась", BoxButtons::Ok, BoxIcon::Error);
                if (m_Console)
                    m_Console->CloseForLostLink();
            }
            return true;
        case platform::AppEvent::MessagesQueued:
            if (m_Console)
                m_Console->OnMessagesQueued();
            return true;
        case platform::AppEvent::PacketSent:
            if (m_Console)
                m_Console->OnPacketSent();
            return true;
        case platform::AppEvent::PacketReceived:
            if (m_Console)
                m_Console->OnPacketReceived();
            return true;
        default:
            return QObject::event(e);
        }
    }

private:
    CMessageBoxService& m_Boxes;
    QPointer<CConsoleDlg> m_Console;
    bool m_LinkLostShown = false;
};

void ApplyTiming(const std::string& text, ConsoleTiming& console, DriverTiming& driver)
{
    std::vector<int> values;
    std::stringstream in(text);
    std::string part;
    while (std::getline(in, part, ','))
        values.push_back(std::atoi(part.c_str()));
    if (values.size() > 0 && values[0] > 0)
        console.tickMs = values[0];
    if (values.size() > 1 && values[1] > 0)
        driver.probeMs = values[1];
    if (values.size() > 2 && values[2] > 0)
        driver.keepAliveMs = values[2];
    if (values.size() > 3 && values[3] >= 0)
        driver.exitPauseMs = values[3];
    if (values.size() > 4 && values[4] > 0)
        driver.answerMs = values[4];
}

} // namespace

int RunConsoleProgram(const ConsoleProgramInfo& program, int argc, char** argv)
{
    platform::qt::ProgramApplication app(argc, argv);
    app.setApplicationName(program.name);
    app.setOrganizationName("ZORV");
    ReserveAppEventTypes();

    const std::string folderSetting = Variable("ZORV_HANDHELD_FOLDER");
    const std::filesystem::path folder =
        !folderSetting.empty() ? std::filesystem::path(folderSetting) : ProgramFolder(program.name);
    const std::unique_ptr<CMessageBoxService> scripted = CFileScriptedMessageBoxes::FromEnvironment();
    CQtMessageBoxService shown(program.name);
    CMessageBoxService& boxes = scripted ? *scripted : static_cast<CMessageBoxService&>(shown);

    CBadLog bad;
    CRemLog packets;
    if (program.logs) {
        bad.SetProgramFolder(folder);
        packets.SetProgramFolder(folder);
        bad.CreateFolder();
        packets.CreateFolder();
        bad.SetKeepCount(CConsoleDriver::kKeepCount);
        packets.SetKeepCount(CConsoleDriver::kKeepCount);
        bad.Open();
        packets.Open();
        bad.SetMessageBoxes(&boxes);
        bad.WriteLine("Start");
    }
    CUnitReports unitReports(bad, packets, boxes);
    CStationReports stationReports(boxes);
    IConsoleReports& reports = program.logs ? static_cast<IConsoleReports&>(unitReports) : stationReports;

    CConsoleRouter router(boxes);
    CConsoleDriver driver(program.variant, reports, [&router](platform::AppEvent number) { router.Post(number); });
    ConsoleTiming consoleTiming;
    DriverTiming driverTiming;
    ApplyTiming(app::TestHookVariable(app::kConsoleTimingVariable), consoleTiming, driverTiming);
    driver.SetTiming(driverTiming);

    LinkKeyBase base{};
    std::string baseError;
    std::string baseFile = Variable(kKeyBaseFileVariable);
    const bool haveBase = !baseFile.empty() && LoadKeyBase(baseFile, base, baseError);
    if (baseFile.empty())
        baseError = std::string("Не задан файл ключа сети (") + kKeyBaseFileVariable + ")";
    driver.SetKeyBase(base);

    CPasswordStore passwords(CPasswordStore::DefaultKeyFile());
    CConnectDlg::Hooks hooks;
    hooks.connect = [&] {
        if (!haveBase) {
            reports.Report(baseError);
            return false;
        }
        return driver.Connect();
    };
    // An error without a system code is told as it is, not as a system text for "success".
    hooks.report = [&](const ErrorXML& error) {
        if (const int code = error.ReportedCode(); code != 0)
            reports.Error(error.Text(), code);
        else
            reports.Report(error.Text());
    };

    if (program.logs)
        hooks.logLine = [&](const std::string& line) { bad.WriteLine(line); };

    std::unique_ptr<platform::qt::WidgetMap> widgetMap;
    if (const std::string mapFile = app::TestHookVariable(platform::qt::kWidgetMapVariable); !mapFile.empty())
        widgetMap = std::make_unique<platform::qt::WidgetMap>(QString::fromStdString(mapFile));
    std::unique_ptr<CConsoleTestDriver> testDriver;
    if (const std::string actions = app::TestHookVariable(app::kTestActionsVariable); !actions.empty())
        testDriver = std::make_unique<CConsoleTestDriver>(actions, app::TestHookVariable(app::kHandheldRecordVariable));

    CConnectDlg connectDlg(driver.Params(), folder / "Param.XML", passwords, boxes, hooks);
    if (connectDlg.exec() == QDialog::Accepted) {
        std::unique_ptr<CConsoleDlg> console = program.makeConsole(driver, boxes, consoleTiming);
        router.SetConsole(console.get());
        if (testDriver)
            testDriver->Watch(*console);
        console->exec();
        router.SetConsole(nullptr);
        // No event loop runs past the console: a worker's question gets its close answer.
        const CQuestionsClosed ending(boxes);
        driver.Stop();
    }
    if (program.logs) {
        bad.WriteLine("Stop");
        packets.Close();
        bad.Close();
    }
    return 0;
}

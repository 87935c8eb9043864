#include "core/shell/desktop_app.h"

#include "platform/qt/qt_text.h"

#include <QAction>
#include <QKeySequence>

#include <cstdlib>

#include "core/app/program_folder.h"
#include "core/text/program_strings.h"
#include "core/shell/about_dialog.h"
#include "core/shell/qt_message_boxes.h"
#include "platform/qt/app_event.h"
#include "platform/qt/settings.h"

namespace fs = std::filesystem;

namespace {

CDesktopApp* g_Current = nullptr; // set and cleared by Run, on the GUI thread

} // namespace

ProductVersion BuiltProductVersion()
{
    return {ZORV_PRODUCT_VERSION_MAJOR, ZORV_PRODUCT_VERSION_MINOR, ZORV_PRODUCT_VERSION_BUILD, 0};
}

CDesktopApp::CDesktopApp(DesktopProgramInfo info, DesktopEnvironment environment)
    : m_Info(std::move(info)), m_Environment(std::move(environment)),
      m_QtBoxes(std::make_unique<CQtMessageBoxService>(m_Info.name)),
      m_Boxes(m_Environment.boxes != nullptr ? m_Environment.boxes : m_QtBoxes.get()),
      m_Log(m_Environment.clock != nullptr ? *m_Environment.clock : platform::SystemClock::Instance())
{
    m_Log.SetMessageBoxes(m_Boxes);
}

CDesktopApp::~CDesktopApp()
{
    m_Poster.Detach();
    m_MainDialog.reset();
    if (g_Current == this) {
        g_Current = nullptr;
    }
    if (m_ReportsSettings) {
        SetSettingsReport(nullptr);
    }
}

CDesktopApp* CDesktopApp::Current() { return g_Current; }

int CDesktopApp::Run(std::span<const std::string> argv)
{
    g_Current = this;
    struct Leave {
        CDesktopApp* app;
        ~Leave() { g_Current = g_Current == app ? nullptr : g_Current; }
    } leave{this};
    ReserveAppEventTypes();
    if (QCoreApplication::organizationName().isEmpty()) {
        SetApplicationIdentity(m_Info.name);
    }
    m_CommandLine = JoinCommandLine(argv);
    m_ExitCode = kExitNormal;

    // The program's own strings serve until a resource library is loaded.
    CProgramStrings& strings = CProgramStrings::Instance();
    strings.SetResourceLibrary(nullptr);
    for (std::span<const StringRow> table : m_Info.strings) {
        strings.AddOwnTable(table);
    }

    ResourceLibrarySearch search;
    search.fileName = m_Info.resourceFile;
    search.displayName = m_Info.resourceName;
    search.folders = m_Environment.libraryFolders.has_value()
        ? *m_Environment.libraryFolders
        : LibrarySearchFolders(ExecutableFolder(), std::getenv("LD_LIBRARY_PATH"));
    search.systemSearch = m_Environment.systemLibrarySearch;
    m_Resource = CheckResourceLibrary(search, m_Info.version);
    if (!m_Resource.boxText.empty()) {
        m_Boxes->Show(m_Resource.boxText, BoxButtons::Ok, BoxIcon::None);
    }
    if (m_Resource.library) {
        strings.SetResourceLibrary(m_Resource.library);
    }

    const std::string program = m_Info.name.toStdString();
    m_ProgramFolder = m_Environment.programFolder.has_value() ? *m_Environment.programFolder : ::ProgramFolder(program);
    if (m_Info.keepsLog) {
        if (m_Log.Open(LogFile::PathFor(m_ProgramFolder, program))) {
            SetSettingsReport([this](const std::string& text) { m_Log.Write(text); });
            m_ReportsSettings = true;
        }
    }
    m_Log.Write("Start " + m_CommandLine);

    std::unique_ptr<CDesktopLineInfo> line = CreateLineInfo();
    if (!argv.empty()) {
        line->ParseCommandLine(argv.subspan(1));
    }
    m_Switches = line->m_Switches;
    const SwitchCheck check = FinishSwitches(m_Switches);
    TakeLineInfo(*line);
    if (!CheckSwitches(check)) {
        return kExitStartFailed;
    }

    const int code = RunMain();
    m_Log.Write("Stop " + m_CommandLine);
    m_Poster.Detach();
    m_QtBoxes->SetOwner(nullptr);
    m_MainDialog.reset();
    return code;
}

std::unique_ptr<CDesktopLineInfo> CDesktopApp::CreateLineInfo() { return std::make_unique<CDesktopLineInfo>(); }

void CDesktopApp::TakeLineInfo(const CDesktopLineInfo& /*info*/) { }

bool CDesktopApp::CheckSwitches(SwitchCheck check)
{
    if (check == SwitchCheck::MissingSlot) {
        ShowMessage(LoadString(m_Info.missingSlotStringId), BoxButtons::Ok, BoxIcon::Error);
        return false;
    }
    return true;
}

int CDesktopApp::RunMain()
{
    m_MainDialog = CreateMainDialog();
    if (!m_MainDialog) {
        return kExitStartFailed;
    }
    if (!m_Info.icon.isNull()) {
        m_MainDialog->setWindowIcon(m_Info.icon);
    }
    m_QtBoxes->SetOwner(m_MainDialog.get());
    m_Poster.Attach(m_MainDialog.get());
    m_MainDialog->exec();
    return m_ExitCode;
}

BoxAnswer CDesktopApp::ShowMessage(std::string_view text, BoxButtons buttons, BoxIcon icon)
{
    m_Log.Write(text);
    // An Ok box answers nothing: a worker does not wait for it.
    if (buttons == BoxButtons::Ok) {
        m_Boxes->Post(text, icon);
        return BoxAnswer::Ok;
    }
    return m_Boxes->Show(text, buttons, icon);
}

std::string CDesktopApp::LoadString(int id)
{
    if (id == 0) {
        return {};
    }
    if (auto text = CProgramStrings::Instance().FindAnywhere(id)) {
        return *text;
    }
    m_Log.Write("No find resource " + std::to_string(id));
    return "String" + std::to_string(id);
}

void CDesktopApp::ReportError(const ErrorXML& error) { m_Log.WriteError(error.Text(), error.Code(), true); }

void CDesktopApp::ReportFailure(std::string_view text, int code, std::string_view consequence)
{
    if (consequence.empty()) {
        if (code != 0)
            ReportError(ErrorXML(std::string(text), code));
        else
            ShowMessage(text, BoxButtons::Ok, BoxIcon::Error);
        return;
    }
    std::string shown(text);
    if (code != 0)
        shown = m_Log.WriteError(text, code, false);
    else
        m_Log.Write(text);
    m_Log.Write(consequence);
    m_Boxes->Post(shown + "\n" + std::string(consequence), BoxIcon::Error);
}

void CDesktopApp::ShowAbout(QWidget* parent)
{
    CAboutDlg about(parent, m_Info.aboutCaption, m_Info.icon, m_Info.aboutLine, m_Info.version);
    about.exec();
}

QAction* CDesktopApp::AddAboutAction(QWidget* window)
{
    if (window == nullptr || m_Info.aboutItemStringId == 0) {
        return nullptr;
    }
    const auto text = CProgramStrings::Instance().FindAnywhere(m_Info.aboutItemStringId);
    if (!text.has_value()) {
        return nullptr;
    }
    auto* action = new QAction(platform::qt::FromUtf8(*text), window);
    action->setObjectName(QStringLiteral("about"));
    action->setShortcut(QKeySequence(Qt::Key_F1));
    QObject::connect(action, &QAction::triggered, window, [this, window] { ShowAbout(window); });
    window->addAction(action);
    window->setContextMenuPolicy(Qt::ActionsContextMenu);
    return action;
}

std::function<void()> CDesktopApp::FramesArrived() { return m_Poster.Poster(platform::AppEvent::FramesReceived); }

PultLinkSetup CDesktopApp::LinkSetup(std::string programTag)
{
    PultLinkSetup setup;
    setup.switches = m_Switches.ToPultSwitches();
    setup.programTag = std::move(programTag);
    setup.queue = &m_Frames;
    setup.framesArrived = FramesArrived();
    setup.reportError = [this](const ErrorXML& error) { ReportError(error); };
    setup.log = [this](const std::string& line) { m_Log.Write(line); };
    ReadServerPorts(m_Info.name, setup.server);
    return setup;
}

void ReadServerPorts(const QString& program, ServerLinkOptions& link)
{
    const CZorvSettings settings(program);
    const auto port = [&settings](const char* key) {
        const uint value = settings.value(key, 0).toUInt();
        return static_cast<std::uint16_t>(value <= 65535 ? value : 0);
    };
    link.commPort = port("ServerLink/CommPort");
    link.managerPort = port("ServerLink/MngProPort");
}

void CDesktopApp::OnEscapedError(const ErrorXML& error)
{
    ReportError(error);
    m_ExitCode = kExitStartFailed;
    if (m_MainDialog) {
        m_MainDialog->reject();
    }
}

CDesktopQApplication::CDesktopQApplication(int& argc, char** argv) : ProgramApplication(argc, argv) { }

bool CDesktopQApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const ErrorXML& error) {
        if (CDesktopApp* app = CDesktopApp::Current()) {
            app->OnEscapedError(error);
        }
    } catch (const std::exception& error) {
        if (CDesktopApp* app = CDesktopApp::Current()) {
            // Code 0 would read "The operation completed successfully".
            app->OnEscapedError(ErrorXML(error.what(), E_FAIL));
        }
    }
    return false;
}

std::vector<std::string> CommandLineArguments(int argc, char** argv)
{
    std::vector<std::string> args;
    for (int i = 0; i < argc && argv != nullptr && argv[i] != nullptr; ++i) {
        args.emplace_back(argv[i]);
    }
    return args;
}

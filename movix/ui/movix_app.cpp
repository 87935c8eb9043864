#include "movix/ui/movix_app.h"

#include <QAction>
#include <QKeySequence>
#include <QThread>

#include <cstdio>
#include <cstdlib>

#include "core/app/file_message_boxes.h"
#include "core/app/program_folder.h"
#include "core/bus/error_xml.h"
#include "core/shell/about_dialog.h"
#include "core/shell/desktop_app.h"
#include "core/shell/qt_message_boxes.h"
#include "core/text/program_strings.h"
#include "core/text/resource_library.h"
#include "core/text/text_format.h"
#include "movix/model/movix_link.h"
#include "movix/model/movix_strings.h"
#include "movix/ui/close_on_signal.h"
#include "movix/ui/lift_dialog.h"
#include "movix/ui/movix_icons.h"
#include "platform/error_text.h"
#include "platform/hresult.h"
#include "platform/qt/app_event.h"
#include "platform/qt/settings.h"

namespace {

CMovixApp* g_Current = nullptr;

bool OnGuiThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app != nullptr && QThread::currentThread() == app->thread();
}

// A slot key in a posted event's lParam: subnet above module and slot.
std::intptr_t PackSlot(const SlotKey& slot)
{
    return static_cast<std::intptr_t>((static_cast<std::int64_t>(slot.subnet) << 16) | ((slot.module & 0xFF) << 8) |
                                      (slot.slot & 0xFF));
}

std::array<int, 3> UnpackSlot(std::intptr_t value)
{
    const auto v = static_cast<std::int64_t>(value);
    return {static_cast<int>(v >> 16), static_cast<int>((v >> 8) & 0xFF), static_cast<int>(v & 0xFF)};
}

constexpr std::intptr_t kLineNotice = 0;

// The monitored lift of these numbers.
std::optional<int> LiftIdOfIn(MovixEngine& engine, const LiftSettings& lift)
{
    if (const CLift* found = engine.Lifts().FindLift(lift.subnet, lift.module, lift.slot, lift.address)) {
        return found->Id();
    }
    return std::nullopt;
}
constexpr std::intptr_t kManagerNotice = 1;

// Every box's text also goes to the standard error, one line each, so that the program that
// started Movix can tell why it ended, with a display or without one.
class EchoedBoxes final : public CMessageBoxService {
public:
    explicit EchoedBoxes(CMessageBoxService& boxes) : m_Boxes(boxes) { }

    BoxAnswer Show(std::string_view text, BoxButtons buttons, BoxIcon icon) override
    {
        Echo(text);
        return m_Boxes.Show(text, buttons, icon);
    }
    void Post(std::string_view text, BoxIcon icon) override
    {
        Echo(text);
        m_Boxes.Post(text, icon);
    }
    void CloseQuestions(bool closed) override { m_Boxes.CloseQuestions(closed); }

private:
    static void Echo(std::string_view text)
    {
        std::fprintf(stderr, "Movix: %.*s\n", static_cast<int>(text.size()), text.data());
        std::fflush(stderr);
    }

    CMessageBoxService& m_Boxes;
};

} // namespace

std::string SystemErrorText(int code, const std::string& context)
{
    const int shown = code == -1 ? platform::LastSystemError() : code;
    return platform::FormatErrorCode(shown, context);
}

void CWindowSink::SetView(CMovixView* view)
{
    std::lock_guard lock(m_Lock);
    m_View = view;
}

template <typename Ask> void CWindowSink::ToView(Ask ask)
{
    std::lock_guard lock(m_Lock);
    if (m_View != nullptr) {
        ask(m_View->Requests());
    }
}

void CWindowSink::DrawCar(int liftId)
{
    ToView([liftId](CViewRequests& r) { r.Ask(liftId, CViewRequests::Car); });
}

void CWindowSink::DrawFloorMarks(int liftId)
{
    ToView([liftId](CViewRequests& r) { r.Ask(liftId, CViewRequests::FloorMarks); });
}

void CWindowSink::DrawStatusIcon(int liftId)
{
    ToView([liftId](CViewRequests& r) { r.Ask(liftId, CViewRequests::StatusIcon); });
}

void CWindowSink::Repaint()
{
    ToView([](CViewRequests& r) { r.AskRepaint(false); });
}

void CWindowSink::RepaintAndFit()
{
    ToView([](CViewRequests& r) { r.AskRepaint(true); });
}

void CWindowSink::GgsUp(const SlotKey& slot)
{
    m_App.Poster().Post(platform::AppEvent::VoiceLinkUp, kLineNotice, PackSlot(slot));
}

void CWindowSink::ManagerNotify(int /*value*/)
{
    m_App.Poster().Post(platform::AppEvent::VoiceLinkUp, kManagerNotice, 0);
}

void CWindowSink::ShowSystemError(int code, const std::string& context)
{
    const int shown = code == -1 ? platform::LastSystemError() : code;
    // A failed send may have dropped a server side: its lifts show that nothing is known.
    Repaint();
    if (OnGuiThread()) {
        m_App.ShowSystemError(shown, context);
    } else {
        m_App.QueueBox(SystemErrorText(shown, context), BoxIcon::Error);
    }
}

void CWindowSink::ShowError(const std::string& text)
{
    if (OnGuiThread()) {
        m_App.ShowError(text);
    } else {
        m_App.QueueBox(text, BoxIcon::Error);
    }
}

CMovixApp::CMovixApp(MovixOptions options)
    : m_Options(std::move(options)), m_Boxes(m_Options.boxes), m_Sink(*this), m_Poster(this)
{
    if (m_Boxes == nullptr) {
        // The test hook (only with ZORV_TEST_HOOKS=1), else real boxes.
        if (auto scripted = CFileScriptedMessageBoxes::FromEnvironment()) {
            m_OwnBoxes = std::move(scripted);
        } else {
            auto shown = std::make_unique<CQtMessageBoxService>(QStringLiteral("Movix"));
            m_QtBoxes = shown.get();
            m_OwnBoxes = std::move(shown);
        }
        m_EchoedBoxes = std::make_unique<EchoedBoxes>(*m_OwnBoxes);
        m_Boxes = m_EchoedBoxes.get();
    }
    movix::RegisterMovixStrings();
    if (g_Current == nullptr) {
        g_Current = this;
    }
}

CMovixApp::~CMovixApp()
{
    m_Poster.Detach();
    m_Sink.SetView(nullptr);
    if (m_QtBoxes != nullptr) {
        m_QtBoxes->SetOwner(nullptr);
    }
    if (m_Frame) {
        m_Frame->stopServing = nullptr;
        StopServing();
    }
    m_Frame.reset();
    m_Board.reset();
    m_Engine.reset();
    if (g_Current == this) {
        g_Current = nullptr;
    }
}

CMovixApp* CMovixApp::Current() { return g_Current; }

CDispLift* CMovixApp::OpenDialog() const noexcept { return m_OpenDialog.data(); }

void CMovixApp::ShowSystemError(int code, const std::string& context)
{
    m_Boxes->Show(SystemErrorText(code, context), BoxButtons::Ok, BoxIcon::Error);
}

void CMovixApp::ShowError(const std::string& text) { m_Boxes->Show(text, BoxButtons::Ok, BoxIcon::Error); }

void CMovixApp::QueueBox(std::string text, BoxIcon icon)
{
    {
        std::lock_guard lock(m_BoxLock);
        m_QueuedBoxes.emplace_back(std::move(text), icon);
    }
    m_Poster.Post(platform::AppEvent::BoxesQueued);
}

void CMovixApp::ShowQueuedBoxes()
{
    for (;;) {
        std::pair<std::string, BoxIcon> box;
        {
            std::lock_guard lock(m_BoxLock);
            if (m_QueuedBoxes.empty()) {
                return;
            }
            box = std::move(m_QueuedBoxes.front());
            m_QueuedBoxes.pop_front();
        }
        m_Boxes->Show(box.first, BoxButtons::Ok, box.second);
    }
}

bool CMovixApp::event(QEvent* event)
{
    if (const CAppEvent* notice = CAppEvent::As(event, platform::AppEvent::VoiceLinkUp)) {
        if (notice->WParam() == kManagerNotice) {
            OnGgsConnected(std::nullopt);
        } else {
            OnGgsConnected(UnpackSlot(notice->LParam()));
        }
        return true;
    }
    if (CAppEvent::As(event, platform::AppEvent::BoxesQueued) != nullptr) {
        ShowQueuedBoxes();
        return true;
    }
    return QObject::event(event);
}

void CMovixApp::SetSizeMode(int mode)
{
    m_Assets.SetSizeMode(mode);
    if (m_Frame) {
        m_Frame->View().update();
    }
}

void CMovixApp::ShowAbout(QWidget* parent)
{
    CAboutDlg about(parent, QString::fromStdString(movix::LoadString(5195)), MovixIcon(),
                    QString::fromStdString(movix::LoadString(5196)), BuiltProductVersion());
    about.exec();
}

void CMovixApp::OpenLiftDialog(int liftId, QWidget* parent)
{
    if (m_OpenDialog) {
        return; // one at a time (the dialog is modal)
    }
    CDispLift dialog(*m_Board, liftId, parent, m_Options.dialogTiming);
    m_OpenDialog = &dialog;
    dialog.onEnded = [this] { m_OpenDialog = nullptr; };
    dialog.exec();
    m_OpenDialog = nullptr;
}

void CMovixApp::OnGgsConnected(const std::optional<std::array<int, 3>>& slot)
{
    CDispLift* dialog = m_OpenDialog.data();
    if (dialog != nullptr && m_Board && m_Board->IsSlotOf(dialog->LiftId(), slot)) {
        dialog->OnGgsConnected();
    }
}

void CMovixApp::OnEscapedError(int code, const std::string& text)
{
    ShowSystemError(code, text);
    m_ExitCode = kMovixExitFailed;
    if (m_Frame) {
        m_Frame->close();
    }
    QCoreApplication::exit(kMovixExitFailed);
}

void CMovixApp::StopServing()
{
    // No lift is taken from now on: a start waiting to hand one over becomes the monitor.
    if (m_Record) {
        m_Record->Resign();
    }
    if (!m_Serving || !m_Engine) {
        return;
    }
    m_Serving = false;
    m_Engine->StopThreads();
    m_Engine->Pult().SetRunning(false);
    if (m_Engine->ScenarioMode()) {
        m_Engine->StopScenario();
    } else {
        m_Engine->Disconnect();
    }
}

std::optional<int> CMovixApp::Start(std::span<const std::string> args)
{
    ReserveAppEventTypes();
    if (QCoreApplication::organizationName().isEmpty()) {
        SetApplicationIdentity(QStringLiteral("Movix"));
    }
    m_Record = std::make_unique<InstanceHandOff>(m_Options.handOffFolder.empty() ? InstanceHandOff::DefaultFolder()
                                                                                 : m_Options.handOffFolder);
    std::string reason;
    int code = 0;
    if (!m_Record->Open(reason, &code)) {
        // A folder or file that another user could hold is refused in plain words.
        if (code != 0)
            ShowSystemError(code, reason);
        else
            ShowError(reason);
        return kMovixExitFailed;
    }
    return m_Record->BecomeMonitor() ? StartMonitor(args) : StartSecondInstance(args);
}

bool CMovixApp::FinishSwitches(MovixSwitches& switches, bool monitor)
{
    BadSwitch bad;
    switch (FinishMovixSwitches(switches, monitor, &bad)) {
    case MovixSwitchCheck::BadValue:
        m_Boxes->Show(FormatText(movix::LoadString(movix::str::kBadSwitchValue), {bad.given, bad.range}),
                      BoxButtons::Ok, BoxIcon::Error);
        return false;
    case MovixSwitchCheck::MissingSlot:
        m_Boxes->Show(movix::LoadString(movix::str::kNoSlotSwitch), BoxButtons::Ok, BoxIcon::Error);
        return false;
    case MovixSwitchCheck::MissingAddress:
        m_Boxes->Show(movix::LoadString(movix::str::kNoAddressSwitch), BoxButtons::Ok, BoxIcon::Error);
        return false;
    case MovixSwitchCheck::Ok:
        break;
    }
    return true;
}

std::optional<int> CMovixApp::StartSecondInstance(std::span<const std::string> args)
{
    CMovixLineInfo line;
    line.Parse(args.empty() ? args : args.subspan(1));
    MovixSwitches switches = line.m_Movix;
    if (!FinishSwitches(switches, false))
        return kMovixExitFailed;
    // The running monitor adds the lift at once (or at its next tick); this start ends once it
    // has. A monitor that ends meanwhile leaves this start the monitor; one that does not take
    // the lift in time, or a record that stays busy, loses it, and the start says so.
    const LiftSettings lift = ToLiftSettings(switches);
    switch (m_Record->HandAndWait(lift, m_Options.handOffLimit)) {
    case InstanceHandOff::HandOver::Taken:
        return kMovixExitNormal;
    case InstanceHandOff::HandOver::Monitor:
        return StartMonitor(args);
    case InstanceHandOff::HandOver::NotTaken:
    case InstanceHandOff::HandOver::Busy:
        break;
    }
    const std::string numbers = lift.managerIndex > 0 ? "(" + std::to_string(lift.managerIndex) + ")"
                                                      : "(" + std::to_string(lift.subnet) + ":" +
            std::to_string(lift.module) + ":" + std::to_string(lift.slot) + ":" + std::to_string(lift.address) + ")";
    const auto seconds = (m_Options.handOffLimit.count() + 999) / 1000; // whole seconds, rounded up
    ShowError(
        FormatText(movix::LoadString(movix::str::kHandOffNotTaken), {numbers, static_cast<std::int64_t>(seconds)}));
    return kMovixExitFailed;
}

std::optional<int> CMovixApp::StartMonitor(std::span<const std::string> args)
{
    // The resource library (its boxes say what went wrong; the own strings serve then).
    ResourceLibrarySearch search;
    search.fileName = "libTavrix.so";
    search.displayName = "Tavrix.dll";
    search.folders = LibrarySearchFolders(ExecutableFolder(), std::getenv("LD_LIBRARY_PATH"));
    const ResourceCheckResult resource = CheckResourceLibrary(search, BuiltProductVersion());
    if (!resource.boxText.empty()) {
        m_Boxes->Show(resource.boxText, BoxButtons::Ok, BoxIcon::None);
    }
    if (resource.library) {
        CProgramStrings::Instance().SetResourceLibrary(resource.library);
    }

    CMovixLineInfo line;
    line.Parse(args.empty() ? args : args.subspan(1));
    m_Switches = line.m_Movix;
    if (!FinishSwitches(m_Switches, true))
        return kMovixExitFailed;

    m_Engine = std::make_unique<MovixEngine>(m_Sink);
    m_Board = std::make_unique<CEngineBoard>(*m_Engine);
    if (m_Switches.scenario) {
        if (m_Options.replay && !m_Engine->StartScenario(m_Switches.scenarioFile)) {
            return kMovixExitFailed;
        }
    } else {
        ServerLinkOptions link;
        ReadServerPorts(m_Options.settingsProgram, link);
        link.gather = kMovixLinkGather;
        m_Engine->SetServerLink(m_Switches.link.C, link);
        if (!m_Engine->Connect(m_Switches.link.R)) {
            return kMovixExitFailed;
        }
        m_Board->SetGgsLink(VoiceLink());
        m_Board->SetServerUp([this](int subnet) { return ServerSideUp(subnet); });
    }
    if (m_Engine->AddLift(ToLiftSettings(m_Switches)) == nullptr) {
        return kMovixExitFailed;
    }
    m_Engine->Pult().SetRunning(true);
    m_Serving = true;

    SetSizeMode(0);
    m_Frame = std::make_unique<CMainFrame>(*m_Board, m_Assets, m_Options.settingsProgram);
    m_Frame->setWindowIcon(MovixIcon());
    CMovixView& view = m_Frame->View();
    view.openLiftDialog = [this](int liftId, QWidget* parent) { OpenLiftDialog(liftId, parent); };
    const std::filesystem::path scenara =
        m_Options.scenaraProgram.empty() ? ExecutableFolder() / permissions::kScenaraProgram : m_Options.scenaraProgram;
    view.scenaraPresent = [scenara] {
        std::error_code error;
        return std::filesystem::is_regular_file(scenara, error);
    };
    // In server mode a side that is down is gone for the permission runs too.
    const auto serverGone = [this](const CLift& lift) {
        return m_Engine->Link() != nullptr && !ServerSideUp(lift.Snapshot().subnet);
    };
    m_Permissions = MakePermissionRunner(
        view, *m_Boxes,
        {scenara, m_Switches.link.C, m_Switches.P, m_Options.permissionFolder, m_Options.askPassword, serverGone});
    view.permissionCommand = [this](int liftId, int command) {
        if (CLift* lift = m_Engine->Lifts().FindById(liftId)) {
            RunPermissionCommand(*m_Permissions, *lift, command);
        }
    };
    m_Frame->setSizeMode = [this](int mode) { SetSizeMode(mode); };
    m_Frame->stopServing = [this] { StopServing(); };
    m_Frame->takeHandOff = [this] { return m_Engine->TakeHandOff(*m_Record); };
    auto* about = new QAction(m_Frame.get());
    about->setShortcut(QKeySequence(Qt::Key_F1));
    connect(about, &QAction::triggered, this, [this] { ShowAbout(m_Frame.get()); });
    m_Frame->addAction(about);
    m_Sink.SetView(&view);
    // Boxes open above the frame (or the dialog open over it), on the screen.
    if (m_QtBoxes != nullptr) {
        m_QtBoxes->SetOwner(m_Frame.get());
    }

    m_Frame->show();
    m_Frame->raise();
    if (!m_Engine->StartThreads()) {
        StopServing();
        return kMovixExitFailed;
    }
    m_Frame->StartHandOff(m_Record->WakeFd(), [this] { m_Record->ClearWake(); });
    return std::nullopt;
}

bool CMovixApp::ServerSideUp(int subnet) const
{
    // The manager's lifts are above 65536.
    const CMovixLink* link = m_Engine ? m_Engine->Link() : nullptr;
    return link != nullptr && (subnet > kManagerChannelBase ? link->ManagerUp() : link->LineUp());
}

GgsLink CMovixApp::VoiceLink()
{
    // The side a lift is on: no link there, nothing is asked and the dialog stays link-off;
    // a side dropped by a failed reconnect gives Failed.
    const auto sideUp = [this](const LiftSettings& lift) { return ServerSideUp(lift.subnet); };
    GgsLink ggs;
    ggs.connect = [this, sideUp](const LiftSettings& lift, GgsMode mode) {
        if (!sideUp(lift)) {
            ShowError(movix::LoadString(movix::str::kGgsNoServer));
            return GgsRequest::NoLink;
        }
        const std::optional<int> id = LiftIdOfIn(*m_Engine, lift);
        HRESULT answer = S_FALSE;
        if (id.has_value() && m_Engine->ConnectGgs(*id, static_cast<int>(mode), &answer)) {
            return GgsRequest::Sent;
        }
        if (!sideUp(lift)) {
            return GgsRequest::Failed; // the reconnect's box is shown
        }
        ShowSystemError(answer, movix::LoadString(movix::str::kGgsRefused));
        return GgsRequest::Refused;
    };
    ggs.disconnect = [this, sideUp](const LiftSettings& lift) {
        if (!sideUp(lift)) {
            return GgsRequest::NoLink;
        }
        if (const std::optional<int> id = LiftIdOfIn(*m_Engine, lift)) {
            m_Engine->DisconnectGgs(*id);
        }
        return sideUp(lift) ? GgsRequest::Sent : GgsRequest::Failed;
    };
    return ggs;
}

int CMovixApp::Run(std::span<const std::string> args)
{
    if (const std::optional<int> code = Start(args)) {
        return *code;
    }
    CCloseOnSignal onSignal([this] {
        if (m_Frame) {
            m_Frame->close();
        }
    });
    const int loop = QApplication::exec();
    StopServing();
    return m_ExitCode != kMovixExitNormal ? m_ExitCode : loop;
}

CMovixQApplication::CMovixQApplication(int& argc, char** argv) : ProgramApplication(argc, argv) { }

bool CMovixQApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const ErrorXML& error) {
        if (CMovixApp* app = CMovixApp::Current()) {
            app->OnEscapedError(error.ReportedCode(), error.Text());
        }
    } catch (const std::exception& error) {
        if (CMovixApp* app = CMovixApp::Current()) {
            app->OnEscapedError(E_FAIL, error.what());
        }
    }
    return false;
}

int RunMovix(int argc, char** argv)
{
    const std::vector<std::string> args = CommandLineArguments(argc, argv);
    WipePasswordArguments(argc, argv);
    CMovixQApplication qt(argc, argv);
    CMovixApp app;
    return app.Run(args);
}

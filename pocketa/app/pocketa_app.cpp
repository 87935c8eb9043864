#include "pocketa/app/pocketa_app.h"

#include "core/bus/error_xml.h"
#include "core/shell/about_dialog.h"
#include "core/shell/desktop_app.h"
#include "core/text/program_strings.h"
#include "core/text/resource_library.h"
#include "pocketa/app/connect_list_dlg.h"
#include "pocketa/app/node_icons.h"
#include "pocketa/model/par_dev.h"
#include "pocketa/model/lift_state.h"
#include "pocketa/model/pocketa_text.h"
#include "pocketa/model/remot_node.h"
#include "pocketa/ui/connection_editor.h"
#include "pocketa/ui/diagram.h"
#include "pocketa/ui/error_list.h"
#include "platform/qt/app_event.h"
#include "platform/qt/screen_fit.h"

#include <QApplication>
#include <QLineEdit>
#include <QScreen>
#include <QWidget>

#include <sstream>

namespace pocketa::app {
namespace {

constexpr int kTextAbout = 57664;

QString Text(int id) { return QString::fromStdString(LoadResString(id)); }

// A device pointer handed out by a list is used only while the model still has it.
CPocketaDev* FindModelDevice(const PocketaDisp& disp, const void* device)
{
    CPocketaDev* found = nullptr;
    disp.ForEachDevice([&](CPocketaDev& dev) {
        if (&dev == device)
            found = &dev;
    });
    return found;
}

} // namespace

PocketaTiming ParseTiming(const std::string& text, PocketaTiming timing)
{
    std::stringstream in(text);
    std::string part;
    while (std::getline(in, part, ',')) {
        const auto eq = part.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string name = part.substr(0, eq);
        char* end = nullptr;
        const long value = std::strtol(part.c_str() + eq + 1, &end, 10);
        if (end == part.c_str() + eq + 1 || *end != '\0' || value <= 0 || value > 3600000)
            continue;
        const int v = static_cast<int>(value);
        if (name == "count")
            timing.countMs = v;
        else if (name == "lamp")
            timing.form.lampMs = v;
        else if (name == "config")
            timing.form.configPollMs = v;
        else if (name == "state")
            timing.form.statePollMs = v;
        else if (name == "slow")
            timing.form.stateSlowMs = v;
        else if (name == "diagram")
            timing.form.diagramCloseMs = v;
        else if (name == "voice-answer")
            timing.voiceAnswerMs = v;
        else if (name == "voice-tick")
            timing.voiceTickMs = v;
    }
    return timing;
}

CPocketaApp::CPocketaApp(CMessageBoxService& boxes, PocketaSettings settings, voice::AudioSystem audio,
                         std::unique_ptr<voice::IAudioOut> ringOut)
    : m_Boxes(boxes), m_Settings(std::move(settings))
{
    if (ringOut) {
        m_Ring = std::make_unique<voice::CallSound>(std::move(ringOut));
        audio.out = m_Ring->Guard(std::move(audio.out));
        m_CallSoundPlayer = [this](bool on) { m_Ring->SetOn(on); };
    }
    m_Core = std::make_unique<CPocketaCore>(m_Boxes, *this, *this, m_Settings.keyFile);
    if (m_Ring)
        m_Ring->SetLog([this](std::string_view line) { m_Core->BadLog().WriteLine(line); });
    voice::VoiceHooks hooks;
    // The voice link goes to the server too: once the link is lost its errors are lines only.
    hooks.writeError = [this](std::string_view text, int code) {
        m_Core->Reports().LinkError(std::string(text), code);
    };
    hooks.writeLine = [this](std::string_view text) { m_Core->BadLog().WriteLine(std::string(text)); };
    hooks.post = [this](platform::AppEvent message) { PostToApp(message); };
    m_Voice = std::make_unique<voice::GGS>(std::move(audio), std::move(hooks));
    m_Gate = std::make_unique<lift::CVoiceGate>(*m_Voice);
    m_Core->Disp().SetVoiceStarter(m_Gate.get());
    m_Runner = std::make_unique<CUnitDialogRunner>(*m_Core);
    connect(&m_CountTimer, &QTimer::timeout, this, [this] { m_Core->CountTick(); });
}

CPocketaApp::~CPocketaApp()
{
    m_CountTimer.stop();
    {
        std::lock_guard lock(m_ViewLock);
        m_ViewTarget = nullptr;
    }
    m_Core->Disp().SetVoiceStarter(nullptr);
    m_Voice->Stop();
    m_Core->Disp().Stop();
    delete m_Frame.data();
    m_Owned.clear();
    m_Runner.reset();
    m_Gate.reset();
    m_Voice.reset();
    m_Ring.reset();
}

void CPocketaApp::Start()
{
    m_Core->Start(m_Settings.folder);
    if (m_Settings.base)
        m_Core->Disp().SetKeyBase(*m_Settings.base);

    // The resource library: served only when not older than the program.
    const ProductVersion own = BuiltProductVersion();
    m_Core->m_Version = {own.major, own.minor, own.build, own.revision};
    ResourceLibrarySearch search;
    search.fileName = "libPocketaRC.so";
    search.displayName = "PocketaRC.dll";
    search.folders = {m_Settings.folder};
    search.systemSearch = false;
    const ResourceCheckResult resource = CheckResourceLibrary(search, own);
    if (!resource.boxText.empty())
        m_Boxes.Show(resource.boxText, BoxButtons::Ok, BoxIcon::None);
    if (resource.library)
        CProgramStrings::Instance().SetResourceLibrary(resource.library);

    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QSize size = screen->size();
        m_Core->m_LargeScreen = IsLargeScreen(size.width(), size.height());
    }
}

bool CPocketaApp::ChooseConnection(const std::function<void(CListConnectDlg&)>& onList)
{
    auto canConnect = [this] {
        if (m_Settings.base)
            return true;
        m_Core->ReportText(m_Settings.baseError);
        return false;
    };
    CListConnectDlg dialog(m_Core->Connections(), m_Core->Disp(), m_Boxes, m_Core->BadLog(), canConnect);
    dialog.Init(m_Core->ListFile().string());
    if (onList)
        onList(dialog);
    const bool connected = dialog.exec() == CListConnect::kConnected;
    // The sound devices of the list's settings (-1: the default).
    const CListDisp& list = m_Core->Connections();
    m_Gate->SetDevices(list.m_NumWavIn, list.m_NumWavOut);
    if (m_Ring)
        m_Ring->SetDevice(list.m_NumWavOut);
    return connected;
}

FormServices CPocketaApp::MakeFormServices()
{
    FormServices services;
    services.requestConfig = [this](int number) { m_Core->Disp().RequestConfig(number); };
    services.askConfig = [this](int number, std::u16string& text) { m_Core->Disp().AskConfig(number, text); };
    services.postToApp = [this](platform::AppEvent message) { PostToApp(message); };
    services.showDiagram = [this](QWidget* parent) {
        auto counters = [this] {
            const LiftCounters c = m_Core->Counters();
            return ui::LiftCounters{c.total, c.faulty, c.calling, c.noData};
        };
        ui::CDiagram diagram(counters, parent, m_Settings.timing.form.diagramCloseMs,
                             {Text(32836), Text(32837), Text(32838)});
        diagram.exec();
    };
    services.showList = [this](int mode, QWidget* parent) {
        ui::ErrorListServices list;
        list.lifts = [this] {
            std::vector<ui::LiftEntry> rows;
            m_Core->Disp().ForEachDevice([&rows](CPocketaDev& dev) {
                CParDev* par = dev.Par();
                if (par == nullptr)
                    return;
                ui::LiftEntry row;
                row.device = &dev;
                row.stateClass = par->GetTopStateClass();
                if (par->Node() != nullptr)
                    row.path = QString::fromStdString(par->Node()->GetPath());
                rows.push_back(std::move(row));
            });
            return rows;
        };
        list.runUnitDialog = [this, parent](int command, const void* device) {
            if (CPocketaDev* dev = FindModelDevice(m_Core->Disp(), device))
                m_Runner->Run(command, *dev, parent);
        };
        list.largeImages = m_Core->m_LargeScreen;
        list.menuTexts = {Text(kUnitControl), Text(kStationConsole), Text(kUnitConsole)};
        ui::CDialListError dialog(mode, std::move(list), parent);
        dialog.exec();
    };
    return services;
}

ui::CMainFrame* CPocketaApp::CreateMainFrame()
{
    auto* frame = new ui::CMainFrame;
    frame->setAttribute(Qt::WA_DeleteOnClose, false);
    frame->setWindowIcon(QIcon(NodeIconPixmap(131, 32)));
    auto* view = new CFormNode(*m_Core, *m_Runner, MakeFormServices(), m_Settings.timing.form, frame);
    frame->setCentralWidget(view);
    connect(frame->AboutAction(), &QAction::triggered, this, [this] { ShowAbout(m_Frame.data()); });
    m_Frame = frame;
    SetMainView(view);
    view->OnInitialUpdate();
    m_CountTimer.start(m_Settings.timing.countMs);
    return frame;
}

void CPocketaApp::SetMainView(CFormNode* view)
{
    m_View = view;
    std::lock_guard lock(m_ViewLock);
    m_ViewTarget = view;
}

std::unique_ptr<CAboutDlg> MakeAboutBox(QWidget* parent)
{
    const ProductVersion own = BuiltProductVersion();
    auto about = std::make_unique<CAboutDlg>(parent, QStringLiteral("About Pocketa"), QIcon(NodeIconPixmap(131, 32)),
                                             QStringLiteral("Мобильная диспетчерская"), own);
    if (auto* edit = about->findChild<QLineEdit*>())
        edit->setText(QStringLiteral("v") + QString::fromStdString(FormatProductVersion(own)));
    platform::qt::KeepOnHandheldScreen(*about, platform::qt::kHandheldScreen);
    return about;
}

void CPocketaApp::ShowAbout(QWidget* parent) { MakeAboutBox(parent)->exec(); }

void CPocketaApp::Exit()
{
    m_CountTimer.stop();
    {
        std::lock_guard lock(m_ViewLock);
        m_ViewTarget = nullptr;
    }
    m_Core->Disp().SetVoiceStarter(nullptr);
    m_Voice->Stop();
    m_Core->Exit();
    SetCallSound(false);
}

void CPocketaApp::PostToApp(platform::AppEvent message) { QCoreApplication::postEvent(this, new CAppEvent(message)); }

void CPocketaApp::PostNodeAdded(int number)
{
    std::lock_guard lock(m_ViewLock);
    if (m_ViewTarget != nullptr)
        QCoreApplication::postEvent(m_ViewTarget, new CAppEvent(platform::AppEvent::NodeAdded, number));
}

bool CPocketaApp::event(QEvent* event)
{
    const int number = static_cast<int>(event->type());
    if (number == platform::AppEventNumber(platform::AppEvent::LinkLost)) {
        m_Core->OnLinkLost();
        return true;
    }
    if (IsForwardedEvent(number)) {
        m_Core->Forward(static_cast<platform::AppEvent>(number));
        return true;
    }
    return QObject::event(event);
}

void CPocketaApp::LinkLost(const std::string& text)
{
    m_LinkLostShown = true;
    m_Boxes.Show(text, BoxButtons::Ok, BoxIcon::Error);
    // Every window open above the main frame ends, then the frame closes.
    for (int guard = 0; guard < 16; ++guard) {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr)
            break;
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->done(QDialog::Rejected);
        else
            modal->close();
    }
    if (QWidget* frame = m_Frame.data())
        QMetaObject::invokeMethod(frame, &QWidget::close, Qt::QueuedConnection);
}

void CPocketaApp::SetCallSound(bool on)
{
    if (on == m_CallSoundOn)
        return;
    m_CallSoundOn = on;
    if (m_CallSoundPlayer)
        m_CallSoundPlayer(on);
}

} // namespace pocketa::app

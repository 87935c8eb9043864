#include "tools/sollix/ui/sollix_dlg.h"

#include "platform/qt/qt_text.h"

#include "platform/qt/app_event.h"
#include "core/nvram/nvram_file.h"
#include "core/nvram/nvram_strings.h"
#include "core/shell/title_fit.h"

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QMetaObject>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

namespace ids = nvram::ids;
using nvram::NvramJob;
using nvram::NvramJobResult;

namespace {

nvram::CNvramExchange::Mode ModeOf(const nvram::SollixTarget& target)
{
    return target.liftUnit ? nvram::CNvramExchange::Mode::LiftUnit : nvram::CNvramExchange::Mode::LinkController;
}

} // namespace

// What the worker shows: the step goes to the title through the window's event queue, log
// lines straight into the log (it has a lock of its own). Neither waits for the window.
class CSollixDlg::Host final : public nvram::INvramJobHost {
public:
    explicit Host(CSollixDlg& dialog) : m_Dialog(dialog) { }

    void ShowStep(const std::string& step) override
    {
        QMetaObject::invokeMethod(
            &m_Dialog, [dialog = &m_Dialog, text = platform::qt::FromUtf8(step)] { dialog->ShowStep(text); },
            Qt::QueuedConnection);
    }
    void WriteLog(const std::string& line) override { m_Dialog.m_App.Log().Write(line); }

private:
    CSollixDlg& m_Dialog;
};

CSollixDlg::CSollixDlg(CDesktopApp& app, SollixDlgOptions options)
    : m_App(app), m_Options(options), m_Target(SollixTargetFrom(app.Switches())),
      m_Pult(app.LinkSetup(kSollixProgramTag)), m_Host(std::make_unique<Host>(*this)),
      m_Buttons(
          *this, [this](int id) { return Text(id); }, m_Target.liftUnit,
          [this](NvramJob job, const NvramJobResult& result) { OnJobEnded(job, result); })
{
    setObjectName(QStringLiteral("CSollixDlg"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->setSpacing(10);
    // The title again inside the window: a window manager's title bar may cut it.
    m_TitleLine = new QLabel(this);
    m_TitleLine->setObjectName(QStringLiteral("title"));
    m_TitleLine->setAlignment(Qt::AlignCenter);
    m_TitleLine->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_TitleLine);
    layout->addWidget(m_Buttons.Save());
    layout->addWidget(m_Buttons.Load());
    // The height stays that of the buttons; the width grows with the title (the only place
    // that shows the unit and the progress) and may be widened by the user.
    layout->setSizeConstraint(QLayout::SetMinimumSize);
    setFixedHeight(sizeHint().height());

    // The About item: the window's context menu and F1 (the window system's own menu takes
    // no items of a program).
    m_App.AddAboutAction(this);
    connect(m_Buttons.Save(), &QPushButton::clicked, this, &CSollixDlg::OnSaveNvram);
    connect(m_Buttons.Load(), &QPushButton::clicked, this, &CSollixDlg::OnLoadNvram);
    SetTitle(PlainTitle());
    // The link starts once the modal loop runs, as the dialog's opening.
    QMetaObject::invokeMethod(this, &CSollixDlg::OnInitDialog, Qt::QueuedConnection);
}

CSollixDlg::~CSollixDlg() { StopWorker(); }

std::string CSollixDlg::Text(int id) const { return m_App.LoadString(id); }

QString CSollixDlg::QText(int id) const { return platform::qt::FromUtf8(Text(id)); }

QString CSollixDlg::PlainTitle() const
{
    return platform::qt::FromUtf8(BuildSollixTitle(m_Target, m_Device, m_Detected));
}

void CSollixDlg::SetTitle(const QString& title)
{
    setWindowTitle(title);
    m_TitleLine->setText(title.trimmed());
    shell::FitWidthToTitle(*this);
}

void CSollixDlg::ShowStep(const QString& step)
{
    if (m_Closing)
        return;
    SetTitle(PlainTitle() + step);
}

void CSollixDlg::OnInitDialog()
{
    if (m_Closing)
        return;
    if (!m_Pult.Start()) {
        // Start has written the error line and shown its box.
        m_StartFailed = true;
        SetTitle(PlainTitle());
        QMetaObject::invokeMethod(this, &QDialog::reject, Qt::QueuedConnection);
        return;
    }
    m_Exchange =
        std::make_unique<nvram::CNvramExchange>(ModeOf(m_Target), m_Target.module, m_Target.slot, m_Target.address);
    m_Runner = std::make_unique<nvram::CNvramJobRunner>(
        m_Target, *m_Exchange, m_Pult.Requests(), *m_Host, [this](int id) { return Text(id); }, m_Options.timeouts);
    StartWorker(NvramJob::Detect, nullptr, [this] { return m_Runner->Detect(); });
    SetTitle(PlainTitle());
}

void CSollixDlg::StartWorker(NvramJob job, QPushButton* pressed, std::function<NvramJobResult()> run)
{
    StopWorker();
    // The job is one job of the link: a link it finds lost ends it, and nothing of it connects
    // again (the next job does).
    auto asJob = [this, run = std::move(run)] {
        struct Bracket {
            CSollixPult& pult;
            explicit Bracket(CSollixPult& p) : pult(p) { pult.BeginJob(); }
            ~Bracket() { pult.EndJob(); }
        } bracket(m_Pult);
        return run();
    };
    int error = 0;
    if (!m_Buttons.Start(job, pressed, std::move(asJob), error)) {
        m_App.Log().WriteError("", error, true);
        m_Buttons.Restore(true);
    }
}

void CSollixDlg::StopWorker()
{
    // A question the worker may be asking gets its close answer instead of a box.
    const CQuestionsClosed closed(m_App.MessageBoxes());
    m_Buttons.Stop(m_Exchange.get());
}

void CSollixDlg::CancelJob()
{
    m_Exchange->Cancel();
    if (m_Exchange->InLinkCall())
        DropLink();
}

void CSollixDlg::DropLink()
{
    m_Pult.LineSide().Drop();
    m_Pult.ManagerSide().Drop();
}

bool CSollixDlg::Relink()
{
    try {
        m_Pult.Relink();
    } catch (const ErrorXML& e) {
        m_App.ReportError(e);
        return false;
    }
    return true;
}

void CSollixDlg::OnJobEnded(NvramJob job, const NvramJobResult& result)
{
    if (m_Closing)
        return;
    if (job == NvramJob::Detect && result.end == NvramJobResult::End::Done) {
        m_Device = m_Runner->Device();
        m_Detected = true;
        m_Pult.StoreDetected(m_Device);
    }
    m_LoadImage.clear();
    if (!result.message.empty())
        m_App.ReportFailure(result.message, result.code, result.consequence);
    SetTitle(PlainTitle());
    m_Buttons.Restore(true);
    if (result.closeWindow) {
        m_StartFailed = result.end == NvramJobResult::End::Failed;
        done(QDialog::Rejected);
    }
}

std::optional<QString> CSollixDlg::ChooseFile(bool save)
{
    const std::string prefix = Text(ids::kFilterPrefix);
    nvram::FileFilter filter;
    FileChoice choice;
    choice.save = save;
    if (m_Target.liftUnit) {
        const int type = m_Device.unit.type;
        const int subtype = m_Device.unit.subtype;
        filter = save ? nvram::LiftUnitSaveFilter(type, subtype, m_Device.version)
                      : nvram::LiftUnitLoadFilter(type, subtype);
        nvram::LiftUnitName name;
        name.subnet = m_Target.subnet;
        name.module = m_Target.module;
        name.slot = m_Target.slot;
        name.address = m_Target.address;
        name.manager = m_Target.manager;
        name.type = type;
        name.subtype = subtype;
        name.version = m_Device.version;
        choice.fileName = platform::qt::FromUtf8(nvram::SollixFileName(name));
    } else {
        filter = nvram::LinkControllerFilter(m_Device.node.nodeKind);
        choice.fileName = platform::qt::FromUtf8(nvram::SollixFileName(
            nvram::LinkControllerName{m_Target.subnet, m_Target.module, m_Target.slot, m_Device.node.nodeKind}));
    }
    if (!save) {
        choice.fileName.clear();
        choice.hidden = platform::qt::FromUtf8(nvram::PartialPath(""));
    }
    choice.filterLabel = platform::qt::FromUtf8(filter.Label(prefix));
    choice.title = QText(save ? ids::kSaveDialogTitle : ids::kLoadDialogTitle);
    const std::filesystem::path folder = m_App.ProgramFolder() / "NVRAM";
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    choice.folder = platform::qt::FromUtf8(folder.string());
    IFileChooser& files = m_Options.files != nullptr ? *m_Options.files : m_QtFiles;
    std::optional<QString> chosen = files.Choose(this, choice);
    if (chosen && save)
        chosen = platform::qt::FromUtf8(nvram::WithFilterExtension(chosen->toStdString(), filter));
    return chosen;
}

void CSollixDlg::OnSaveNvram()
{
    if (m_Buttons.IsRunning()) {
        CancelJob();
        return;
    }
    if (!m_Runner || !Relink())
        return;
    if (m_Target.liftUnit && m_Device.nvramState != nvram::kStateActive &&
        m_App.MessageBoxes().Show(Text(ids::kAskUnitInactive), BoxButtons::YesNo, BoxIcon::Question) != BoxAnswer::Yes)
        return;
    const auto path = ChooseFile(true);
    if (!path)
        return;
    m_FileName = path->toStdString();
    if (!Accepted(nvram::PrepareSave(m_FileName, [this](int id) { return Text(id); })))
        return;
    StartWorker(NvramJob::Save, m_Buttons.Save(), [this, file = m_FileName] { return m_Runner->Save(file); });
}

bool CSollixDlg::Accepted(const nvram::FilePreparation& prep)
{
    if (!prep.error.empty()) {
        m_App.ReportFailure(prep.error, prep.code);
        return false;
    }
    for (const std::string& question : prep.questions)
        if (m_App.MessageBoxes().Show(question, BoxButtons::YesNo, BoxIcon::Question) != BoxAnswer::Yes)
            return false;
    return true;
}

void CSollixDlg::OnLoadNvram()
{
    if (m_Buttons.IsRunning()) {
        CancelJob();
        return;
    }
    if (!m_Runner || !Relink())
        return;
    const auto path = ChooseFile(false);
    if (!path)
        return;
    m_FileName = path->toStdString();
    nvram::LoadPreparation prep =
        nvram::PrepareLoad(m_FileName, m_Target.liftUnit, m_Device.version, [this](int id) { return Text(id); });
    if (!Accepted(prep))
        return;
    m_LoadImage = std::move(prep.image);
    StartWorker(NvramJob::Load, m_Buttons.Load(),
                [this, file = m_FileName] { return m_Runner->Load(file, m_LoadImage); });
}

bool CSollixDlg::event(QEvent* event)
{
    if (CAppEvent::As(event, platform::AppEvent::FramesReceived) != nullptr) {
        OnFramesReceived();
        return true;
    }
    return QDialog::event(event);
}

void CSollixDlg::OnFramesReceived()
{
    CPackFrame frame;
    while (m_App.ReceivedFrames().TryPop(frame))
        if (m_Exchange)
            m_Exchange->OnFrame(frame);
}

void CSollixDlg::done(int result)
{
    if (!m_Closing) {
        m_Closing = true;
        if (m_Buttons.IsRunning()) {
            // A call the server holds unanswered would keep the worker for the link's whole
            // time limit: end the connections first, so the call fails now and the job stops.
            if (m_Exchange)
                m_Exchange->Shutdown();
            DropLink();
        }
        StopWorker();
        m_Pult.Disconnect();
    }
    QDialog::done(result);
}

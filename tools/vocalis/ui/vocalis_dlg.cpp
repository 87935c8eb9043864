#include "tools/vocalis/ui/vocalis_dlg.h"

#include "platform/qt/qt_text.h"

#include "platform/qt/app_event.h"
#include "tools/vocalis/ui/level_ggs.h"
#include "tools/vocalis/vocalis_ids.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace ids = vocalis::ids;
using vocalis::TimerId;

std::string BuildVocalisTitle(const std::string& caption, const DesktopSwitches& switches)
{
    if (switches.R > 0)
        return caption + " (" + std::to_string(switches.R) + ")";
    return caption + " (" + std::to_string(switches.N) + ":" + std::to_string(switches.U) + ":" +
        std::to_string(switches.S) + ":" + std::to_string(switches.A) + ")";
}

// The window as the session sees it.
class CVocalisDlg::Host final : public vocalis::IHost {
public:
    explicit Host(CVocalisDlg& dialog) : m_Dialog(dialog) { }

    void Changed() override { m_Dialog.ShowView(); }
    void Beep() override { QApplication::beep(); }
    BoxAnswer Box(const std::string& text, BoxButtons buttons, BoxIcon icon) override
    {
        return m_Dialog.m_App.ShowMessage(text, buttons, icon);
    }
    void Close() override { QMetaObject::invokeMethod(&m_Dialog, &QDialog::reject, Qt::QueuedConnection); }

private:
    CVocalisDlg& m_Dialog;
};

// The session's timers as window timers: each tick goes to the session on the GUI thread.
class CVocalisDlg::Timers final : public vocalis::ITimers {
public:
    explicit Timers(CVocalisDlg& dialog) : m_Dialog(dialog) { }

    void Start(TimerId id, platform::Duration period) override
    {
        QTimer*& timer = m_Timers[id];
        if (timer == nullptr) {
            timer = new QTimer(&m_Dialog);
            QObject::connect(timer, &QTimer::timeout, &m_Dialog, [this, id] { m_Dialog.m_Session->OnTimer(id); });
        }
        timer->start(static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(period).count()));
    }
    void Kill(TimerId id) override
    {
        if (auto it = m_Timers.find(id); it != m_Timers.end())
            it->second->stop();
    }
    void KillAll()
    {
        for (auto& [id, timer] : m_Timers)
            timer->stop();
    }

private:
    CVocalisDlg& m_Dialog;
    std::map<TimerId, QTimer*> m_Timers;
};

CVocalisDlg::CVocalisDlg(CDesktopApp& app, vocalis::Timing timing)
    : m_App(app), m_Pult(app.LinkSetup(kVocalisProgramTag)), m_Requests(std::make_unique<vocalis::CTreeRequests>()),
      m_Host(std::make_unique<Host>(*this)), m_Timers(std::make_unique<Timers>(*this))
{
    setObjectName(QStringLiteral("CVocalisDlg"));
    const DesktopSwitches& sw = app.Switches();
    const std::string title = BuildVocalisTitle(app.LoadString(ids::kCaption), sw);
    m_Session = std::make_unique<vocalis::CVocalisSession>(
        *m_Requests, *m_Timers, *m_Host, [this](int id) { return m_App.LoadString(id); }, title, sw.N, sw.U, sw.S, sw.A,
        timing);

    const auto text = [this](int id) { return platform::qt::FromUtf8(m_App.LoadString(id)); };
    auto* values = new QGridLayout;
    const struct {
        int id;
        int label;
        QColor colour;
    } edits[] = {
        {kCriterionEdit, ids::kCriterionLabel, QColor(255, 0, 0)},
        {kMeasuredEdit, ids::kMeasuredLabel, QColor(0, 128, 128)},
        {kAverageEdit, ids::kAverageLabel, QColor(0, 0, 255)},
        {kAttemptsEdit, ids::kAttemptsLabel, palette().color(QPalette::Text)},
    };
    int column = 0;
    for (const auto& e : edits) {
        auto* edit = new QLineEdit(this);
        edit->setObjectName(QString::number(e.id));
        edit->setReadOnly(true);
        edit->setFocusPolicy(Qt::NoFocus);
        edit->setAlignment(Qt::AlignCenter);
        edit->setMaximumWidth(90);
        QPalette colours = edit->palette();
        colours.setColor(QPalette::Text, e.colour);
        edit->setPalette(colours);
        QFont bold = edit->font();
        bold.setBold(true);
        edit->setFont(bold);
        values->addWidget(new QLabel(text(e.label), this), 0, column);
        values->addWidget(edit, 1, column);
        m_Edits[e.id] = edit;
        ++column;
    }

    m_Scale = new CLevelGGS(this);
    m_Scale->setObjectName(QString::number(kScale));
    m_Scale->setMinimumSize(420, 90);
    m_Scale->SetOwner([this](int criterion) { m_Session->OnCriterionDragged(criterion); });

    m_Enable = new QCheckBox(text(ids::kEnableCheck), this);
    m_Enable->setObjectName(QString::number(kEnableCheck));
    m_Read = new QPushButton(text(ids::kReadButton), this);
    m_Read->setObjectName(QString::number(kReadButton));
    m_Measure = new QPushButton(text(ids::kMeasureButton), this);
    m_Measure->setObjectName(QString::number(kMeasureButton));
    m_Save = new QPushButton(text(ids::kSaveButton), this);
    m_Save->setObjectName(QString::number(kSaveButton));
    for (QPushButton* button : {m_Read, m_Measure, m_Save}) {
        button->setAutoDefault(false);
        button->setEnabled(false);
    }
    m_Enable->setEnabled(false);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_Read);
    buttons->addWidget(m_Measure);
    buttons->addWidget(m_Save);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(8);
    layout->addLayout(values);
    layout->addWidget(m_Scale);
    layout->addWidget(m_Enable);
    layout->addLayout(buttons);

    connect(m_Read, &QPushButton::clicked, this, [this] { m_Session->OnReadValues(); });
    connect(m_Measure, &QPushButton::clicked, this, [this] { m_Session->OnMeasure(); });
    connect(m_Save, &QPushButton::clicked, this, [this] { m_Session->OnSaveCriterion(); });
    connect(m_Enable, &QCheckBox::clicked, this, [this](bool checked) { m_Session->OnEnableClicked(checked); });

    m_App.AddAboutAction(this);
    // Every key press is the window's: Enter and Escape do nothing.
    for (QWidget* child : findChildren<QWidget*>())
        child->installEventFilter(this);
    installEventFilter(this);
    ShowView();
    // The link starts once the modal loop runs, as the dialog's opening.
    QMetaObject::invokeMethod(this, &CVocalisDlg::OnInitDialog, Qt::QueuedConnection);
}

CVocalisDlg::~CVocalisDlg() { m_Timers->KillAll(); }

QLineEdit* CVocalisDlg::Edit(int id) const
{
    auto it = m_Edits.find(id);
    return it != m_Edits.end() ? it->second : nullptr;
}

QPushButton* CVocalisDlg::Button(int id) const
{
    switch (id) {
    case kReadButton:
        return m_Read;
    case kMeasureButton:
        return m_Measure;
    case kSaveButton:
        return m_Save;
    default:
        return nullptr;
    }
}

void CVocalisDlg::OnInitDialog()
{
    if (m_Closing)
        return;
    const bool linked = m_Pult.Start(); // a failure was reported by the start itself
    m_Requests->SetDevice(linked ? m_Pult.OwnDevice() : nullptr);
    m_Session->Open(linked);
}

void CVocalisDlg::ShowView()
{
    const vocalis::View& v = m_Session->GetView();
    setWindowTitle(platform::qt::FromUtf8(v.title));
    const auto number = [&v](int value) { return v.valuesKnown ? QString::number(value) : QString(); };
    m_Edits[kCriterionEdit]->setText(number(v.criterion));
    m_Edits[kMeasuredEdit]->setText(number(v.measured));
    m_Edits[kAverageEdit]->setText(number(v.average));
    m_Edits[kAttemptsEdit]->setText(number(v.attemptsLeft));
    m_Enable->setChecked(v.enabled);
    m_Enable->setEnabled(v.checkEnabled);
    m_Read->setEnabled(v.readEnabled);
    m_Measure->setEnabled(v.measureEnabled);
    m_Save->setEnabled(v.saveEnabled);
    CLevelGGS::Values scale;
    scale.valid = v.criterionValid;
    scale.criterion = v.criterion;
    scale.measured = v.valuesKnown ? v.measured : -1;
    scale.average = v.valuesKnown ? v.average : -1;
    m_Scale->SetValues(scale);
}

bool CVocalisDlg::event(QEvent* event)
{
    if (CAppEvent::As(event, platform::AppEvent::FramesReceived) != nullptr) {
        OnFramesReceived();
        return true;
    }
    return QDialog::event(event);
}

bool CVocalisDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress)
        return true;
    return QDialog::eventFilter(watched, event);
}

void CVocalisDlg::OnFramesReceived()
{
    CPackFrame frame;
    while (m_App.ReceivedFrames().TryPop(frame))
        if (!m_Closing)
            m_Session->OnFrame(frame);
}

void CVocalisDlg::done(int result)
{
    if (!m_Closing) {
        m_Closing = true;
        m_Timers->KillAll();
        m_Pult.Disconnect();
    }
    QDialog::done(result);
}

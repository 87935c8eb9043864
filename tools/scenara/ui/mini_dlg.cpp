#include "tools/scenara/ui/mini_dlg.h"

#include "tools/scenara/scenara_strings.h"
#include "tools/scenara/station_codec.h"
#include "tools/scenara/ui/display_font.h"
#include "tools/scenara/ui/scenara_icons.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace ids = scenara::ids;

namespace {

constexpr int kTimerPeriodMs = 1000;
constexpr int kFontHundredthsMm = 420; // 4.2 mm
constexpr int kRowLength = 16;

QString T(int id) { return QString::fromStdString(scenara::Text(id)); }

} // namespace

CMini::CMini(scenara::CScenaraApp& app, QWidget* parent) : QDialog(parent), m_App(app)
{
    setObjectName(QStringLiteral("scenara_9130"));
    setWindowTitle(QStringLiteral("Scenara"));
    setWindowIcon(ScenaraIcon());
    m_Edit = new QPlainTextEdit(this);
    m_Edit->setObjectName(QStringLiteral("edit_9008"));
    m_Edit->setReadOnly(true);
    QFont wanted(QStringLiteral("Courier New"));
    wanted.setBold(true);
    wanted.setPixelSize(std::max(8, kFontHundredthsMm * logicalDpiY() / 2540));
    const QFont font = scenara::ui::DisplayFont(wanted);
    m_Edit->setFont(font);
    m_Edit->setPlainText(T(ids::kStarting));
    const QFontMetrics metrics(font);
    m_Edit->setFixedSize(metrics.horizontalAdvance(QString(kRowLength + 2, QLatin1Char('W'))) + 12,
                         metrics.lineSpacing() * 2 + 14);
    m_Icon = new QLabel(this);
    m_Icon->setObjectName(QStringLiteral("icon_9011"));
    m_Icon->setPixmap(ScenaraRunIcon(0));
    m_Interrupt = new QPushButton(T(ids::kInterruptButton), this);
    m_Interrupt->setObjectName(QStringLiteral("button_9010"));
    m_Interrupt->setAutoDefault(false);

    auto* side = new QVBoxLayout;
    side->addWidget(m_Icon, 0, Qt::AlignHCenter);
    side->addWidget(m_Interrupt);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(m_Edit);
    layout->addLayout(side);

    m_Timer = new QTimer(this);
    m_Timer->setInterval(kTimerPeriodMs);
    connect(m_Timer, &QTimer::timeout, this, &CMini::Tick);
    connect(m_Interrupt, &QPushButton::clicked, this, &CMini::OnInterrupt);

    QPointer<CMini> self(this);
    m_App.onDisplay = [self](const std::string& display) {
        if (self)
            QMetaObject::invokeMethod(
                self,
                [self, display] {
                    if (self)
                        self->ShowDisplay(display);
                },
                Qt::QueuedConnection);
    };
    m_App.onRunEnded = [self](bool) {
        if (self)
            QMetaObject::invokeMethod(
                self,
                [self] {
                    if (self)
                        self->Finish();
                },
                Qt::QueuedConnection);
    };
}

CMini::~CMini()
{
    m_App.Pult().Stop();
    m_App.onDisplay = nullptr;
    m_App.onRunEnded = nullptr;
}

void CMini::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (m_Started)
        return;
    m_Started = true;
    adjustSize();
    // The window keeps the size of its controls, whatever a window manager proposes.
    setFixedSize(size());
    if (const QScreen* screen = this->screen())
        move(screen->geometry().right() + 1 - frameGeometry().width(), screen->geometry().top());
    // Once the window is up: a start that fails shows its box above the placed window.
    QMetaObject::invokeMethod(this, &CMini::StartRun, Qt::QueuedConnection);
}

void CMini::StartRun()
{
    if (m_Finishing)
        return;
    if (m_App.Pult().Start()) {
        m_Running = true;
        m_Counter = 0;
        m_Icon->setPixmap(ScenaraRunIcon(0));
        m_Timer->start();
    } else {
        m_App.SetExitCode(scenara::kExitFailed); // the window stays until the user aborts
    }
}

void CMini::Tick()
{
    ++m_Counter;
    m_Icon->setPixmap(ScenaraRunIcon(IconNumber()));
}

void CMini::ShowDisplay(const std::string& display)
{
    const std::string first = display.substr(0, kRowLength);
    const std::string second = display.size() > kRowLength ? display.substr(kRowLength) : std::string();
    m_Edit->setPlainText(QString::fromStdString(scenara::DisplayForLog(first)) + QLatin1Char('\n') +
                         QString::fromStdString(scenara::DisplayForLog(second)));
}

void CMini::Finish()
{
    // "Прервать ?" asks about a run that has ended: it goes with the window.
    const CQuestionsClosed moot(m_App.Boxes());
    m_Finishing = true;
    m_Timer->stop();
    m_App.SetExitCode(m_App.Pult().Failed() ? scenara::kExitFailed : scenara::kExitDone);
    done(QDialog::Accepted);
}

void CMini::OnInterrupt()
{
    if (m_App.Boxes().Show(scenara::Text(ids::kAskAbortExchange), BoxButtons::YesNo, BoxIcon::Question) !=
        BoxAnswer::Yes)
        return;
    // An answer that comes after the run's end changes nothing: the end closes the window
    // with the run's result (it may have done so while the question was open).
    if (m_Finishing)
        return;
    // The link is stopped before the window goes: its threads end, and the station hears the
    // leave request.
    if (m_Running && !m_App.Pult().Abort())
        return;
    m_App.SetExitCode(scenara::kExitFailed);
    m_App.AddLogLine(scenara::Text(ids::kAborted));
    m_Finishing = true;
    m_Timer->stop();
    done(QDialog::Rejected);
}

void CMini::closeEvent(QCloseEvent* event)
{
    if (m_Finishing) {
        event->accept();
        return;
    }
    event->ignore();
    OnInterrupt();
}

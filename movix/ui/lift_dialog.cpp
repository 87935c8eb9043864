#include "movix/ui/lift_dialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTextLayout>

#include <algorithm>

#include "movix/model/movix_strings.h"

namespace {

QString Text(int id) { return QString::fromStdString(movix::LoadString(id)); }

constexpr int kDialogTemplate = 5194;
constexpr int kStripStepMs = 20;
// A window manager's title bar beside its text: the window icon, three buttons and margins.
constexpr int kTitleBarFrame = 120;
// A window manager's borders on both sides of a window.
constexpr int kWindowFrameWidth = 16;

QRect WorkAreaOf(const QWidget* parent)
{
    const QScreen* screen =
        parent != nullptr && parent->screen() != nullptr ? parent->screen() : QGuiApplication::primaryScreen();
    return screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 1280, 1024);
}

} // namespace

int LiftDialogCaptionWidth(const QString& caption)
{
    // Window managers draw the title bold, in their title font or the desktop's.
    QFont title = QFontDatabase::systemFont(QFontDatabase::TitleFont);
    title.setBold(true);
    QFont general = QApplication::font();
    general.setBold(true);
    return std::max(QFontMetrics(title).horizontalAdvance(caption), QFontMetrics(general).horizontalAdvance(caption)) +
        kTitleBarFrame;
}

int LiftDialogWidth(int templateWidth, int captionWidth, int workAreaWidth)
{
    const int widest = std::max(templateWidth, workAreaWidth - kWindowFrameWidth);
    return std::min(std::max(templateWidth, captionWidth), widest);
}

QStringList WrapCaption(const QString& caption, const QFont& font, int width)
{
    QTextLayout layout(caption, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        lines.append(caption.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return lines;
}

QString LiftDialogCaption(const LiftFacts& facts)
{
    QString caption = QString::fromStdString(facts.site) + QStringLiteral(" - ") + QString::fromStdString(facts.name);
    if (facts.N > 65536) {
        caption += QStringLiteral(" (%1)").arg(facts.N - 65536);
    } else {
        caption += QStringLiteral(" (%1:%2:%3:%4)").arg(facts.N).arg(facts.U).arg(facts.S).arg(facts.A);
    }
    return caption;
}

std::vector<std::string> LiftDialogLines(const LiftFacts& facts, const std::function<std::string(int)>& stateText,
                                         const std::string& stationMessageText)
{
    std::vector<std::string> lines;
    if (facts.flags.test(kFlagNoInformation)) {
        lines.push_back(stateText(kFlagNoInformation));
    }
    if (facts.flags.test(kFlagNoLink)) {
        lines.push_back(stateText(kFlagNoLink));
    }
    if (!lines.empty()) {
        return lines;
    }
    if (facts.noVoltage == 1) {
        lines.push_back(movix::LoadString(movix::str::kNoVoltage));
    }
    if (facts.stateFormat == 1 || facts.stateFormat == 2) {
        if (!stationMessageText.empty()) {
            lines.push_back(stationMessageText);
        }
    } else {
        for (int n = 0; n <= 23; ++n) {
            if (facts.flags.test(static_cast<std::size_t>(n))) {
                lines.push_back(stateText(n));
            }
        }
    }
    return lines;
}

std::optional<GgsMode> AutoStartMode(const LiftFacts& facts)
{
    if (!facts.flags.test(kFlagDispatcherCall) || facts.flags.test(kFlagNoInformation) ||
        facts.flags.test(kFlagNoLink)) {
        return std::nullopt;
    }
    const bool stationReport =
        facts.flags.test(kFlagStationMessage) && facts.messageCode >= 1 && facts.messageCode <= 0xFEFF;
    if (stationReport || facts.flags.test(kFlagMachineRoomIntrusion) || facts.flags.test(kFlagMachineRoomOpen)) {
        return GgsMode::MachineRoom;
    }
    return GgsMode::Car;
}

std::vector<GgsBar> GgsWaitBars(int x)
{
    // Red bars of 1, 2, 3, 4, 3, 2 and 1 pixels trailing left of x, with 3-pixel gaps of
    // background (the gaps wipe the bars of the step before).
    return {{x, x + 1, true},       {x - 3, x, false},       {x - 5, x - 3, true},   {x - 8, x - 5, false},
            {x - 11, x - 8, true},  {x - 14, x - 11, false}, {x - 18, x - 14, true}, {x - 21, x - 18, false},
            {x - 24, x - 21, true}, {x - 27, x - 24, false}, {x - 29, x - 27, true}, {x - 32, x - 29, false},
            {x - 33, x - 32, true}, {x - 35, x - 33, false}};
}

CGGSWait::CGGSWait(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ggsWait"));
    m_Timer.setInterval(kStripStepMs);
    connect(&m_Timer, &QTimer::timeout, this, &CGGSWait::Step);
}

void CGGSWait::Start()
{
    m_nOffset = 0;
    m_bActive = true;
    m_Timer.start();
    setCursor(Qt::WaitCursor);
    update();
}

void CGGSWait::Stop()
{
    m_bActive = false;
    m_Timer.stop();
    unsetCursor();
    update();
}

void CGGSWait::Step()
{
    m_nOffset += 2;
    if (m_nOffset > width() + 24) {
        m_nOffset = 0;
    }
    update();
}

void CGGSWait::paintEvent(QPaintEvent* /*event*/)
{
    if (!m_bActive) {
        return;
    }
    QPainter p(this);
    const QColor bg = palette().color(QPalette::Window);
    const int top = 3;
    const int bottom = height() - 3;
    for (const GgsBar& bar : GgsWaitBars(m_nOffset)) {
        p.fillRect(QRect(bar.from, top, bar.to - bar.from, bottom - top), bar.red ? QColor(255, 0, 0) : bg);
    }
}

CDispLift::CDispLift(CLiftBoard& board, int liftId, QWidget* parent, LiftDialogTiming timing)
    : QDialog(parent), m_Board(board), m_LiftId(liftId), m_Timing(timing), m_List(new QListWidget(this)),
      m_Car(new QPushButton(Text(6001), this)), m_MachineRoom(new QPushButton(Text(6002), this)),
      m_Off(new QPushButton(Text(6003), this)), m_Strip(new CGGSWait(this)), m_Progress(new QProgressBar(this))
{
    setObjectName(QStringLiteral("liftDialog"));
    const std::optional<LiftFacts> facts = m_Board.Facts(liftId);
    const QString caption = facts.has_value() ? LiftDialogCaption(*facts) : Text(kDialogTemplate);
    setWindowTitle(caption);
    setModal(true);
    m_List->setObjectName(QStringLiteral("states"));
    m_Car->setObjectName(QStringLiteral("ggsCar"));
    m_MachineRoom->setObjectName(QStringLiteral("ggsMachineRoom"));
    m_Off->setObjectName(QStringLiteral("ggsOff"));
    m_Progress->setObjectName(QStringLiteral("ggsSeconds"));
    for (QPushButton* button : {m_Car, m_MachineRoom, m_Off}) {
        button->setAutoDefault(false);
    }

    // Places in dialog units of the dialog's font, as the dialog template gives them.
    // A caption wider than the template widens the dialog, up to the work area; the controls
    // stay in its middle. A caption the title bar cuts stands whole above them, wrapped.
    const QFontMetrics fm(font());
    const double ux = fm.averageCharWidth() / 4.0;
    const double uy = fm.height() / 8.0;
    const int templateWidth = static_cast<int>(189 * ux);
    const int captionWidth = LiftDialogCaptionWidth(caption);
    const int width = LiftDialogWidth(templateWidth, captionWidth, WorkAreaOf(parent).width());
    const int dx = (width - templateWidth) / 2;
    int dy = 0;
    if (captionWidth > width) {
        const int margin = static_cast<int>(7 * ux);
        const QStringList lines = WrapCaption(caption, font(), width - 2 * margin);
        m_Caption = new QLabel(lines.join(QLatin1Char('\n')), this);
        m_Caption->setObjectName(QStringLiteral("caption"));
        m_Caption->setTextFormat(Qt::PlainText);
        m_Caption->setGeometry(margin, static_cast<int>(7 * uy), width - 2 * margin,
                               static_cast<int>(lines.size()) * fm.lineSpacing() + 2);
        dy = m_Caption->geometry().bottom() + 1;
    }
    const auto place = [ux, uy, dx, dy](QWidget* w, int x, int y, int cx, int cy) {
        w->setGeometry(dx + static_cast<int>(x * ux), dy + static_cast<int>(y * uy), static_cast<int>(cx * ux),
                       static_cast<int>(cy * uy));
    };
    place(m_List, 7, 7, 175, 90);
    place(m_Car, 7, 101, 85, 15);
    place(m_MachineRoom, 97, 101, 85, 15);
    place(m_Strip, 7, 116, 175, 6);
    place(m_Off, 7, 121, 175, 15);
    place(m_Progress, 7, 141, 175, 10);
    setFixedSize(width, dy + static_cast<int>(158 * uy));
    m_Progress->setTextVisible(false);
    m_Progress->setRange(0, m_Timing.limit);
    m_Progress->setValue(0);
    m_Off->setEnabled(false);

    connect(m_Car, &QPushButton::clicked, this, &CDispLift::OnGgsCar);
    connect(m_MachineRoom, &QPushButton::clicked, this, &CDispLift::OnGgsMachineRoom);
    connect(m_Off, &QPushButton::clicked, this, &CDispLift::OnGgsOff);
    m_Second.setInterval(static_cast<int>(m_Timing.second.count()));
    connect(&m_Second, &QTimer::timeout, this, &CDispLift::OnSecond);
    m_AutoStart.setSingleShot(true);
    connect(&m_AutoStart, &QTimer::timeout, this, &CDispLift::OnAutoStart);

    if (!facts.has_value()) {
        return;
    }
    const auto stateText = [this](int flag) { return m_Board.StateText(m_LiftId, flag); };
    for (const std::string& line : LiftDialogLines(*facts, stateText, m_Board.StationMessageText(liftId))) {
        m_List->addItem(QString::fromStdString(line));
    }
    if (AutoStartMode(*facts).has_value()) {
        m_AutoStart.start(static_cast<int>(m_Timing.autoStart.count()));
    }
}

CDispLift::~CDispLift()
{
    if (m_LinkOn) {
        // The dialog went away with the link on (the program is closing): give the lift back.
        m_Board.DisconnectGgs(m_LiftId);
        m_Board.StartLift(m_LiftId);
    }
}

void CDispLift::OnAutoStart()
{
    const std::optional<LiftFacts> facts = m_Board.Facts(m_LiftId);
    if (!facts.has_value()) {
        return;
    }
    if (AutoStartMode(*facts) == GgsMode::MachineRoom) {
        OnGgsMachineRoom();
    } else {
        OnGgsCar();
    }
}

void CDispLift::OnGgsCar() { Switch(GgsMode::Car); }
void CDispLift::OnGgsMachineRoom() { Switch(GgsMode::MachineRoom); }

void CDispLift::Switch(GgsMode mode)
{
    if (m_LinkOn) {
        return;
    }
    // A request the server did not take (its box said why) leaves the link off and the lift
    // watched.
    if (m_Board.ConnectGgs(m_LiftId, mode) != GgsRequest::Sent) {
        QApplication::beep();
        return;
    }
    BeginGgs();
    m_Off->setText(Text(mode == GgsMode::Car ? movix::str::kGgsOffCar : movix::str::kGgsOffMachineRoom));
}

void CDispLift::BeginGgs()
{
    m_LinkOn = true;
    m_nSteps = 0;
    m_Progress->setRange(0, m_Timing.limit);
    m_Progress->setValue(0);
    m_Second.start();
    m_Car->setEnabled(false);
    m_MachineRoom->setEnabled(false);
    m_Off->setEnabled(true);
    if (!m_Board.VoiceLinkUp(m_LiftId)) {
        m_Strip->Start();
    }
    m_Board.StopLift(m_LiftId);
}

void CDispLift::OnSecond()
{
    m_Progress->setValue(std::min(m_Progress->value() + 1, m_Timing.limit));
    if (++m_nSteps >= m_Timing.limit) {
        QApplication::beep();
        OnGgsOff();
    }
}

void CDispLift::OnGgsOff()
{
    if (!m_LinkOn) {
        return;
    }
    m_nSteps = 0;
    m_Second.stop();
    m_Board.DisconnectGgs(m_LiftId);
    m_LinkOn = false;
    m_Progress->setValue(0);
    m_Car->setEnabled(true);
    m_MachineRoom->setEnabled(true);
    m_Off->setText(Text(movix::str::kGgsOff));
    m_Off->setEnabled(false);
    m_Strip->Stop();
    m_Board.StartLift(m_LiftId);
}

void CDispLift::OnGgsConnected() { m_Strip->Stop(); }

void CDispLift::End(int result)
{
    if (m_LinkOn) {
        return;
    }
    m_AutoStart.stop();
    if (onEnded) {
        onEnded();
    }
    QDialog::done(result);
}

void CDispLift::reject() { End(QDialog::Rejected); }
void CDispLift::accept() { End(QDialog::Accepted); }

void CDispLift::closeEvent(QCloseEvent* event)
{
    if (m_LinkOn) {
        event->ignore();
        return;
    }
    End(QDialog::Rejected);
    event->accept();
}

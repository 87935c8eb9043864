#include "pocketa/ui/voice_panel.h"

#include <QApplication>
#include <QGridLayout>

namespace pocketa::ui {
namespace {
constexpr int kListen = 80;
constexpr int kTalk = 95;
// Caption ids with their built-in texts.
constexpr int kListenText = 32780, kOff = 32781, kCabinOn = 32782, kRoomOn = 32783, kTalkText = 32784;
const char* BuiltInCaption(int id)
{
    switch (id) {
    case kListenText:
        return "Слушайте";
    case kOff:
        return "Выключить ГГС";
    case kCabinOn:
        return "Включить ГГС с кабиной";
    case kRoomOn:
        return "Включить ГГС с МП";
    case kTalkText:
        return "Говорите";
    default:
        return "";
    }
}
} // namespace

QString CVoicePanel::Caption(int id) const
{
    return QString::fromStdString(m_Control.text ? m_Control.text(id) : std::string(BuiltInCaption(id)));
}

CVoicePanel::CVoicePanel(VoiceLinkControl control, QWidget* parent, int answerMs, int tickMs)
    : QWidget(parent), m_Control(std::move(control))
{
    m_Cabin = new QPushButton(Caption(kCabinOn), this);
    m_Cabin->setObjectName("1015");
    m_MachineRoom = new QPushButton(Caption(kRoomOn), this);
    m_MachineRoom->setObjectName("1016");
    m_Talk = new QPushButton(Caption(kListenText), this);
    m_Talk->setObjectName("1017");
    m_Talk->setEnabled(false);
    m_Bar = new QProgressBar(this);
    m_Bar->setObjectName("1019");
    m_Bar->setRange(0, kMaxTicks);
    m_Bar->setValue(0);
    m_Bar->setTextVisible(false);
    m_Bar->setMaximumHeight(8);
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    // One button a row: the captions fit the handheld's 240 pixels.
    grid->setSpacing(2);
    grid->addWidget(m_Cabin, 0, 0);
    grid->addWidget(m_MachineRoom, 1, 0);
    grid->addWidget(m_Talk, 2, 0);
    grid->addWidget(m_Bar, 3, 0);
    connect(m_Cabin, &QPushButton::clicked, this, [this] { ToggleVoiceLink(1); });
    connect(m_MachineRoom, &QPushButton::clicked, this, [this] { ToggleVoiceLink(0); });
    connect(m_Talk, &QPushButton::clicked, this, &CVoicePanel::OnTalkListen);
    m_Answer.setSingleShot(true);
    m_Answer.setInterval(answerMs);
    connect(&m_Answer, &QTimer::timeout, this, &CVoicePanel::EndWait);
    m_Tick.setInterval(tickMs);
    connect(&m_Tick, &QTimer::timeout, this, &CVoicePanel::OnTick);
}

CVoicePanel::~CVoicePanel()
{
    EndLink();
    if (m_Cursor)
        QApplication::restoreOverrideCursor();
}

void CVoicePanel::EndWait()
{
    if (m_Waiting && m_Control.waiting)
        m_Control.waiting(false);
    m_Waiting = false;
    m_Answer.stop();
    if (m_Cursor) {
        m_Cursor = false;
        QApplication::restoreOverrideCursor();
    }
}

void CVoicePanel::ToggleVoiceLink(int target)
{
    if (m_LinkUp) {
        LinkOff();
        return;
    }
    if (m_Waiting)
        return; // one request at a time
    m_Target = target;
    if (!m_Cursor) {
        m_Cursor = true;
        QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    m_Waiting = true;
    if (m_Control.waiting)
        m_Control.waiting(true);
    if (m_Control.request)
        m_Control.request(target, 1);
    m_Answer.start();
}

void CVoicePanel::LinkOff()
{
    if (m_Control.stop)
        m_Control.stop();
    if (m_Control.request)
        m_Control.request(0, 2);
    m_LinkUp = false;
    m_Cabin->setText(Caption(kCabinOn));
    m_MachineRoom->setText(Caption(kRoomOn));
    m_Talk->setEnabled(false);
    m_Talk->setText(Caption(kListenText));
    m_Bar->setValue(0);
    m_Ticks = 0;
    m_Tick.stop();
    PaintTalkButton();
}

void CVoicePanel::OnVoiceStarted()
{
    if (!m_Waiting || m_LinkUp) {
        // A grant nobody waits for any more: the link is not kept, and the server is told.
        if (!m_LinkUp) {
            if (m_Control.stop)
                m_Control.stop();
            if (m_Control.request)
                m_Control.request(0, 2);
        }
        return;
    }
    EndWait();
    m_LinkUp = true;
    if (m_Control.storeMode)
        m_Control.storeMode(kListen);
    m_Talk->setText(Caption(kListenText));
    m_Talk->setEnabled(true);
    m_Cabin->setText(Caption(kOff));
    m_MachineRoom->setText(Caption(kOff));
    m_Ticks = 0;
    m_Bar->setValue(0);
    m_Tick.start();
    PaintTalkButton();
}

void CVoicePanel::OnVoiceRefused() { EndWait(); }

void CVoicePanel::OnVoiceEnded()
{
    EndWait();
    if (m_LinkUp)
        LinkOff();
}

void CVoicePanel::OnTalkListen()
{
    if (!m_LinkUp)
        return;
    const bool listening = !m_Control.mode || m_Control.mode() == kListen;
    if (m_Control.setMode)
        m_Control.setMode(listening ? kTalk : kListen);
    m_Talk->setText(Caption(listening ? kTalkText : kListenText));
    PaintTalkButton();
}

void CVoicePanel::OnTick()
{
    ++m_Ticks;
    m_Bar->setValue(std::min(m_Ticks, kMaxTicks));
    if (m_Ticks > kMaxTicks - 1 && m_LinkUp)
        LinkOff();
}

void CVoicePanel::EndLink()
{
    EndWait();
    if (m_LinkUp)
        LinkOff();
}

void CVoicePanel::PaintTalkButton()
{
    // While the link is up the button is red in listen mode and green in talk mode.
    if (!m_LinkUp) {
        m_Talk->setStyleSheet(QString());
        return;
    }
    const bool talk = m_Control.mode && m_Control.mode() == kTalk;
    m_Talk->setStyleSheet(talk ? QStringLiteral("background-color: #00ff00;")
                               : QStringLiteral("background-color: #ff0000;"));
}

} // namespace pocketa::ui

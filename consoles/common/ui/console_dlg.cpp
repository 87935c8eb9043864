#include "consoles/common/ui/console_dlg.h"

#include <QCloseEvent>
#include <QKeyEvent>

#include "core/app/message_box.h"
#include "core/bus/pack.h"
#include "platform/qt/screen_fit.h"

CConsoleDlg::CConsoleDlg(IConsoleLink& link, CMessageBoxService& boxes, ConsoleTiming timing, QWidget* parent,
                         ConsoleStyle style)
    : QDialog(parent), m_Link(link), m_Boxes(boxes), m_Timing(timing),
      m_Texts(style.texts != nullptr ? *style.texts : OwnConsoleTexts())
{
    m_SendLamp = new CIndicator(style.sendLamp, this);
    m_SendLamp->setObjectName("sendLamp");
    m_ReceiveLamp = new CIndicator(style.receiveLamp, this);
    m_ReceiveLamp->setObjectName("receiveLamp");
    setWindowTitle(QString::fromStdString(m_Link.TargetCaption()));

    connect(&m_ConnectTimer, &QTimer::timeout, this, &CConsoleDlg::OnConnectTick);
    m_SendLampTimer.setSingleShot(true);
    m_ReceiveLampTimer.setSingleShot(true);
    connect(&m_SendLampTimer, &QTimer::timeout, m_SendLamp, &CIndicator::Off);
    connect(&m_ReceiveLampTimer, &QTimer::timeout, m_ReceiveLamp, &CIndicator::Off);
    m_ConnectTimer.start(m_Timing.tickMs);
    // Shown, the window takes the room of a handheld screen and lies on it.
    platform::qt::KeepOnHandheldScreen(*this, kPortraitScreen);
}

void CConsoleDlg::AddKey(int id, CConsoleKey* key)
{
    key->setObjectName(QString("key%1").arg(id));
    m_Keys[id] = key;
    connect(key, &QAbstractButton::clicked, this, [this, id] { PressKey(id); });
}

void CConsoleDlg::Relayout()
{
    const ConsoleTemplate& layout = TemplateFor(size());
    const auto place = [&](int id, QWidget* widget) {
        if (widget != nullptr)
            widget->setGeometry(PlaceInWindow(layout, layout.places.at(id), size()));
    };
    place(1000, m_Panel);
    place(1014, m_SendLamp);
    place(1018, m_ReceiveLamp);
    for (auto& [id, widget] : m_Keys)
        place(id, widget);
}

void CConsoleDlg::resizeEvent(QResizeEvent* e)
{
    QDialog::resizeEvent(e);
    Relayout();
}

void CConsoleDlg::OnConnectTick()
{
    if (m_Link.IsAnswered() || m_Closing)
        return;
    if (m_Ticks < kConnectTicks) {
        ++m_Ticks;
        ShowConnecting(m_Ticks);
        return;
    }
    GiveUp(ConsoleText::kNoAnswer);
}

QString CConsoleDlg::Text(int id) const { return QString::fromStdString(m_Texts.Text(id)); }

QString CConsoleDlg::Caption(int key, CaptionFace face, int line, const char* own) const
{
    return QString::fromStdString(m_Texts.Caption(key, face, line, own));
}

void CConsoleDlg::OnPacketSent()
{
    m_SendLamp->On();
    m_SendLampTimer.start(m_Timing.lampMs);
}

void CConsoleDlg::OnPacketReceived()
{
    m_ReceiveLamp->On();
    m_ReceiveLampTimer.start(m_Timing.lampMs);
}

void CConsoleDlg::OnMessagesQueued()
{
    CPack pack;
    while (!m_Closing && m_Link.PopPack(pack))
        HandlePack(pack);
}

void CConsoleDlg::GiveUp(int textId)
{
    m_ConnectTimer.stop();
    m_Closing = true;
    m_Boxes.Show(m_Texts.Text(textId), BoxButtons::Ok, BoxIcon::Error);
    done(QDialog::Rejected);
}

void CConsoleDlg::OnOK()
{
    if (m_Closing)
        return;
    m_Closing = true;
    m_Link.SendExit();
    done(QDialog::Accepted);
}

void CConsoleDlg::CloseForLostLink()
{
    m_Closing = true;
    m_ConnectTimer.stop();
    done(QDialog::Rejected);
}

void CConsoleDlg::closeEvent(QCloseEvent* e)
{
    // The window's own close button is the title bar's OK.
    if (e->spontaneous() && !m_Closing) {
        e->ignore();
        OnOK();
        return;
    }
    QDialog::closeEvent(e);
}

void CConsoleDlg::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Escape) {
        OnOK();
        return;
    }
    QDialog::keyPressEvent(e);
}

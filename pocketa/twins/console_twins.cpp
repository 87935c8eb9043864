#include "pocketa/twins/console_twins.h"

#include "consoles/common/ui/console_layout.h"
#include "core/bus/pack.h"
#include "platform/qt/app_event.h"
#include "pocketa/twins/twin_texts.h"

namespace pocketa::twins {

ConsoleStyle TwinStyle(const IConsoleTexts& texts)
{
    ConsoleStyle style;
    style.texts = &texts;
    style.sendLamp = 0x00FF00; // green
    style.receiveLamp = console::kRed;
    return style;
}

bool TakeForwarded(CConsoleDlg& dialog, QEvent* e)
{
    switch (static_cast<int>(e->type())) {
    case static_cast<int>(platform::AppEvent::MessagesQueued):
        dialog.OnMessagesQueued();
        return true;
    case static_cast<int>(platform::AppEvent::PacketSent):
        dialog.OnPacketSent();
        return true;
    case static_cast<int>(platform::AppEvent::PacketReceived):
        dialog.OnPacketReceived();
        return true;
    default:
        return false;
    }
}

// --- The session ------------------------------------------------------------------------

CTwinSession::CTwinSession(TwinVariant variant, CDev& unit, CLiftModel& model, platform::GuiQueue<CPack>& queue,
                           TwinTiming timing)
    : m_Link(variant, unit, queue), m_Model(model), m_Timing(timing)
{
    QObject::connect(&m_Reprobe, &QTimer::timeout, [this] { OnReprobeTick(); });
    QObject::connect(&m_KeepAlive, &QTimer::timeout, [this] { m_Link.SendKeepAlive(); });
}

void CTwinSession::Open()
{
    if (m_Opened)
        return;
    m_Opened = true;
    m_Reprobe.start(m_Timing.reprobeMs);
    m_Link.SendProbe();
}

void CTwinSession::OnReprobeTick()
{
    if (m_Link.IsAnswered() || m_Reprobes >= kMoreProbes) {
        m_Reprobe.stop();
        return;
    }
    m_Link.SendProbe();
    ++m_Reprobes;
}

void CTwinSession::Drain(const std::function<void(const CPack&)>& own)
{
    CPack pack;
    while (m_Link.PopPack(pack)) {
        m_Model.ApplyPack(pack);
        if (pack.m_Channel == m_Link.Subnet() && m_Link.IsFromUnit(pack) && pack.Command() == kConsoleAnswer)
            own(pack);
    }
}

CTwinSession::Answer CTwinSession::TakeProbeAnswer(const CPack& pack)
{
    m_Reprobe.stop();
    if (!pack.IsConfirmed())
        return Answer::Refused;
    if (!m_Link.HasProtocolFlag())
        return Answer::WithoutFlag;
    m_Link.SetProbeAnswer(true);
    return Answer::Connected;
}

void CTwinSession::Connected(int a, int b)
{
    m_KeepAlive.start(m_Timing.keepAliveMs);
    m_Link.SendKey(a, b);
    m_Link.SendKeepAlive();
}

void CTwinSession::End()
{
    m_Reprobe.stop();
    m_KeepAlive.stop();
}

// --- The station twin -------------------------------------------------------------------

CStanverDlg::CStanverDlg(CDev& unit, CLiftModel& model, platform::GuiQueue<CPack>& queue, CMessageBoxService& boxes,
                         TwinTiming timing, QWidget* parent)
    : CTwinConsole(std::make_unique<CTwinSession>(TwinVariant::Station, unit, model, queue, timing), boxes, parent,
                   StationTwinTexts())
{
    setObjectName("stanverTwin");
}

int CStanverDlg::NoFlagText() const { return ConsoleText::kNotMecs; }

void CStanverDlg::OnConnected()
{
    ShowConnected();
    m_Session->Connected(kStanverModuleKey, 0);
}

// --- The unit twin ----------------------------------------------------------------------

CBlokverDlg::CBlokverDlg(CDev& unit, CLiftModel& model, platform::GuiQueue<CPack>& queue, CMessageBoxService& boxes,
                         TwinTiming timing, QWidget* parent)
    : CTwinConsole(std::make_unique<CTwinSession>(TwinVariant::Unit, unit, model, queue, timing), boxes, parent,
                   UnitTwinTexts())
{
    setObjectName("blokverTwin");
}

int CBlokverDlg::NoFlagText() const { return ConsoleText::kNotRmem; }

void CBlokverDlg::OnConnected()
{
    // The kind Pocketa took from this answer.
    SetUnitKind(m_Session->Link().Unit().m_Type);
    ShowConnected();
    m_Session->Connected(kVersionA, kVersionB);
}

// --- Factories --------------------------------------------------------------------------

TwinFactory StationTwinFactory(CLiftModel& model, platform::GuiQueue<CPack>& queue, CMessageBoxService& boxes,
                               TwinTiming timing)
{
    return [&model, &queue, &boxes, timing](CDev& unit, QWidget* parent) -> std::unique_ptr<QDialog> {
        return std::make_unique<CStanverDlg>(unit, model, queue, boxes, timing, parent);
    };
}

TwinFactory UnitTwinFactory(CLiftModel& model, platform::GuiQueue<CPack>& queue, CMessageBoxService& boxes,
                            TwinTiming timing)
{
    return [&model, &queue, &boxes, timing](CDev& unit, QWidget* parent) -> std::unique_ptr<QDialog> {
        return std::make_unique<CBlokverDlg>(unit, model, queue, boxes, timing, parent);
    };
}

} // namespace pocketa::twins

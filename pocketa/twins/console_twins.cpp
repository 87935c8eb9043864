#include "pocketa/twins/console_twins.h"

#include "consoles/common/ui/console_layout.h"
#include "core/bus/pack.h"
#include "platform/qt/app_event.h"
#include "pocketa/twins/twin_texts.h"

namespace Pocketa {

namespace {

inline constexpr std::uint32_t kGreen = 0x00FF00;

ConsoleStyle TwinStyle(const IConsoleTexts& texts)
{
    ConsoleStyle style;
    style.texts = &texts;
    style.sendLamp = kGreen;
    style.receiveLamp = console::kRed;
    return style;
}

// The forwarded messages a twin takes; true when `e` was one of them.
bool TakeForwarded(CConsoleDlg& dialog, QEvent* e)
{
    switch (static_cast<int>(e->type())) {
    case static_cast<int>(AppEvent::MessagesQueued):
        dialog.OnMessagesQueued();
        return true;
    case static_cast<int>(AppEvent::PacketSent):
        dialog.OnPacketSent();
        return true;
    case static_cast<int>(AppEvent::PacketReceived):
        dialog.OnPacketReceived();
        return true;
    default:
        return false;
    }
}

} // namespace

// --- The session ------------------------------------------------------------------------

CTwinSession::CTwinSession(TwinVariant variant, CDev& unit, CLiftModel& model, CFrameQueue& queue, TwinTiming timing)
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
    CPackFrame frame;
    while (m_Link.PopFrame(frame)) {
        m_Model.ApplySlotStatus(frame);
        if (frame.Channel() == m_Link.Subnet())
            for (const CPack& pack : FramePacks(frame))
                if (m_Link.IsFromUnit(pack) && pack.m_Command == kConsoleAnswer)
                    own(pack);
        m_Model.ApplyLiftMessages(frame);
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

CStanverDlg::CStanverDlg(CDev& unit, CLiftModel& model, CFrameQueue& queue, CMessageBoxService& boxes,
                         TwinTiming timing, QWidget* parent)
    : CStanverDlg(std::make_unique<CTwinSession>(TwinVariant::Station, unit, model, queue, timing), boxes, parent)
{
}

CStanverDlg::CStanverDlg(std::unique_ptr<CTwinSession> session, CMessageBoxService& boxes, QWidget* parent)
    : ::CStanverDlg(session->Link(), boxes, session->Timing().console, parent, TwinStyle(StationTwinTexts())),
      m_Session(std::move(session))
{
    setObjectName("stanverTwin");
}

CStanverDlg::~CStanverDlg() = default;

void CStanverDlg::OnMessagesQueued()
{
    m_Session->Drain([this](const CPack& pack) { HandlePack(pack); });
}

void CStanverDlg::done(int result)
{
    m_Session->End();
    ::CStanverDlg::done(result);
}

bool CStanverDlg::event(QEvent* e) { return TakeForwarded(*this, e) || ::CStanverDlg::event(e); }

void CStanverDlg::showEvent(QShowEvent* e)
{
    ::CStanverDlg::showEvent(e);
    m_Session->Open();
}

void CStanverDlg::HandleProbeAnswer(const CPack& pack)
{
    StopConnectTimer();
    switch (m_Session->TakeProbeAnswer(pack)) {
    case CTwinSession::Answer::Refused:
        GiveUp(ConsoleText::kNoAnswer);
        return;
    case CTwinSession::Answer::WithoutFlag:
        GiveUp(ConsoleText::kNotMecs);
        return;
    case CTwinSession::Answer::Connected:
        ShowConnected();
        m_Session->Connected(kStanverModuleKey, 0);
        return;
    }
}

const ConsoleTemplate& CStanverDlg::TemplateFor(QSize) const { return PortraitConsoleTemplate(); }

// --- The unit twin ----------------------------------------------------------------------

CBlokverDlg::CBlokverDlg(CDev& unit, CLiftModel& model, CFrameQueue& queue, CMessageBoxService& boxes,
                         TwinTiming timing, QWidget* parent)
    : CBlokverDlg(std::make_unique<CTwinSession>(TwinVariant::Unit, unit, model, queue, timing), boxes, parent)
{
}

CBlokverDlg::CBlokverDlg(std::unique_ptr<CTwinSession> session, CMessageBoxService& boxes, QWidget* parent)
    : ::CBlokverDlg(session->Link(), boxes, session->Timing().console, parent, TwinStyle(UnitTwinTexts())),
      m_Session(std::move(session))
{
    setObjectName("blokverTwin");
}

CBlokverDlg::~CBlokverDlg() = default;

void CBlokverDlg::OnMessagesQueued()
{
    m_Session->Drain([this](const CPack& pack) { HandlePack(pack); });
}

void CBlokverDlg::done(int result)
{
    m_Session->End();
    ::CBlokverDlg::done(result);
}

bool CBlokverDlg::event(QEvent* e) { return TakeForwarded(*this, e) || ::CBlokverDlg::event(e); }

void CBlokverDlg::showEvent(QShowEvent* e)
{
    ::CBlokverDlg::showEvent(e);
    m_Session->Open();
}

void CBlokverDlg::HandleProbeAnswer(const CPack& pack)
{
    StopConnectTimer();
    switch (m_Session->TakeProbeAnswer(pack)) {
    case CTwinSession::Answer::Refused:
        GiveUp(ConsoleText::kNoAnswer);
        return;
    case CTwinSession::Answer::WithoutFlag:
        GiveUp(ConsoleText::kNotRmem);
        return;
    case CTwinSession::Answer::Connected:
        // The kind Pocketa took from this answer.
        SetUnitKind(m_Session->Link().Unit().m_Type);
        ShowConnected();
        m_Session->Connected(kVersionA, kVersionB);
        return;
    }
}

// Blokver's portrait layout (the twin's template 201); the twin has no landscape one.
const ConsoleTemplate& CBlokverDlg::TemplateFor(QSize) const { return PortraitConsoleTemplate(); }

// --- Factories --------------------------------------------------------------------------

TwinFactory StationTwinFactory(CLiftModel& model, CFrameQueue& queue, CMessageBoxService& boxes, TwinTiming timing)
{
    return [&model, &queue, &boxes, timing](CDev& unit, QWidget* parent) -> std::unique_ptr<QDialog> {
        return std::make_unique<CStanverDlg>(unit, model, queue, boxes, timing, parent);
    };
}

TwinFactory UnitTwinFactory(CLiftModel& model, CFrameQueue& queue, CMessageBoxService& boxes, TwinTiming timing)
{
    return [&model, &queue, &boxes, timing](CDev& unit, QWidget* parent) -> std::unique_ptr<QDialog> {
        return std::make_unique<CBlokverDlg>(unit, model, queue, boxes, timing, parent);
    };
}

} // namespace Pocketa

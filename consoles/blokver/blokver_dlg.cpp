#include "consoles/blokver/blokver_dlg.h"

#include "consoles/common/console_protocol.h"
#include "consoles/common/ui/console_layout.h"
#include "core/app/message_box.h"
#include "core/bus/pack.h"

namespace {

const char* const kConnecting = "ПОДКЛЮЧЕНИЕ";

QString Text(const char* text) { return QString::fromUtf8(text != nullptr ? text : ""); }

} // namespace

CBlokverDlg::CBlokverDlg(IConsoleLink& link, CMessageBoxService& boxes, ConsoleTiming timing, QWidget* parent)
    : CConsoleDlg(link, boxes, timing, parent)
{
    setObjectName("blokver");
    m_Display = new CDisplay(this);
    m_Display->setObjectName("display");
    SetPanel(m_Display);
    for (const BlokverKey& key : BlokverKeys()) {
        if (key.id == 1002 || key.id == 1003) {
            AddKey(key.id, new CFuncTool(Text(key.plain[0]), Text(key.plain[1]), Text(key.plain[2]), this));
            continue;
        }
        auto* two =
            new CTwoFuncTool(Text(key.plain[0]), Text(key.plain[1]), Text(key.shifted[0]), Text(key.shifted[1]), this);
        m_TwoCaptionKeys[key.id] = two;
        AddKey(key.id, two);
    }
    AddKey(kShiftKeyId, new CShiftTool(this));
    m_Display->SetText(kConnecting, QString());
    connect(&m_SampleTimer, &QTimer::timeout, this, &CBlokverDlg::OnSampleTick);
    m_SampleTimer.start(Timing().sampleMs);
    resize(kPortraitScreen);
}

const ConsoleTemplate& CBlokverDlg::TemplateFor(QSize client) const
{
    return IsLandscape(client) ? LandscapeUnitTemplate() : PortraitConsoleTemplate();
}

void CBlokverDlg::ShowConnecting(int ticks) { m_Display->SetText(kConnecting, QString(ticks, QChar('.'))); }

void CBlokverDlg::OnSampleTick()
{
    if (Link().IsAnswered() && m_Display->IsChannelMode())
        m_Display->AddChannelSample(m_ChannelValue);
}

void CBlokverDlg::HandlePack(const CPack& pack)
{
    if (pack.m_Command != kConsoleAnswer)
        return;
    if (pack.m_SubCommand == kProbeSubCommand) {
        if (!Link().IsAnswered())
            HandleProbeAnswer(pack);
        return;
    }
    if (pack.m_SubCommand != kDisplaySubCommand || !Link().HasProtocolFlag())
        return;
    const auto display = DecodeBlokverDisplay(pack);
    if (!display)
        return;
    if (display->channelMode) {
        m_ChannelValue = display->value;
        m_Display->SetChannelLetter(display->letter);
        m_Display->SetChannelMode(true);
    } else {
        m_Display->SetChannelMode(false);
        m_Display->SetText(QString::fromStdString(display->line1), QString::fromStdString(display->line2));
    }
}

void CBlokverDlg::HandleProbeAnswer(const CPack& pack)
{
    const ProbeAnswer answer = ReadUnitProbeAnswer(pack);
    // Answered in every case, so the driver stops probing at once.
    Link().SetProbeAnswer(answer.confirmed && answer.flag);
    if (!answer.confirmed) {
        GiveUp("Устройство не отвечает");
        return;
    }
    if (!answer.flag) {
        GiveUp("Протокол не RMEM");
        return;
    }
    StopConnectTimer();
    m_UnitKind = answer.kind;
    if (m_UnitKind == kUnitKindWithOwnCaptions) {
        for (auto& [id, widget] : m_TwoCaptionKeys) {
            const BlokverKey* key = FindBlokverKey(id);
            if (key == nullptr || key->shiftedKind16[0] == nullptr)
                continue;
            widget->SetCaptions(Text(key->plain[0]), Text(key->plain[1]), Text(key->shiftedKind16[0]),
                                Text(key->shiftedKind16[1]));
            widget->SetShift(IsShifted());
        }
    }
    m_Display->SetText("Подключено", "Протокол RMEM");
}

void CBlokverDlg::ToggleShift()
{
    SetShiftFlag(!IsShifted());
    for (auto& [id, widget] : m_TwoCaptionKeys)
        widget->SetShift(IsShifted());
}

void CBlokverDlg::PressKey(int id)
{
    const KeyAction action = ResolveBlokverKey(id, IsShifted(), m_Display->IsChannelMode());
    switch (action.kind) {
    case KeyAction::Kind::ToggleShift:
        ToggleShift();
        return;
    case KeyAction::Kind::Send:
        if (action.question == nullptr ||
            Boxes().Show(action.question, BoxButtons::YesNo, BoxIcon::Question) == BoxAnswer::Yes)
            Link().SendKey(action.a, action.b);
        break;
    case KeyAction::Kind::ChannelDigit:
        m_Display->EnterChannelDigit(action.digit);
        break;
    case KeyAction::Kind::PrevChannel:
        m_Display->PrevChannel();
        break;
    case KeyAction::Kind::NextChannel:
        m_Display->NextChannel();
        break;
    case KeyAction::Kind::Nothing:
        break;
    }
    if (action.shiftOff && IsShifted())
        ToggleShift();
}

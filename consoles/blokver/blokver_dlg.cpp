#include "consoles/blokver/blokver_dlg.h"

#include "consoles/common/console_protocol.h"
#include "consoles/common/ui/console_layout.h"
#include "core/app/message_box.h"
#include "core/bus/pack.h"

CBlokverDlg::CBlokverDlg(IConsoleLink& link, CMessageBoxService& boxes, ConsoleTiming timing, QWidget* parent,
                         ConsoleStyle style)
    : CConsoleDlg(link, boxes, timing, parent, style)
{
    setObjectName("blokver");
    m_Display = new CDisplay(this);
    m_Display->setObjectName("display");
    SetPanel(m_Display);
    for (const BlokverKey& key : BlokverKeys()) {
        const auto plain = [&](int line) { return Caption(key.id, CaptionFace::Plain, line, key.plain[line]); };
        const auto shifted = [&](int line) { return Caption(key.id, CaptionFace::Shifted, line, key.shifted[line]); };
        if (key.id == 1002 || key.id == 1003) {
            AddKey(key.id, new CFuncTool(plain(0), plain(1), plain(2), this));
            continue;
        }
        auto* two = new CTwoFuncTool(plain(0), plain(1), shifted(0), shifted(1), this);
        m_TwoCaptionKeys[key.id] = two;
        AddKey(key.id, two);
    }
    AddKey(kShiftKeyId, new CShiftTool(this));
    m_Display->SetText(Text(ConsoleText::kConnecting), QString());
    connect(&m_SampleTimer, &QTimer::timeout, this, &CBlokverDlg::OnSampleTick);
    m_SampleTimer.start(Timing().sampleMs);
    resize(kPortraitScreen);
}

const ConsoleTemplate& CBlokverDlg::TemplateFor(QSize client) const
{
    return IsLandscape(client) ? LandscapeUnitTemplate() : PortraitConsoleTemplate();
}

void CBlokverDlg::ShowConnecting(int ticks)
{
    m_Display->SetText(Text(ConsoleText::kConnecting), QString(ticks, QChar('.')));
}

void CBlokverDlg::OnSampleTick()
{
    // Channel mode is reached only through display frames, which need the flag as well.
    if (Link().HasProtocolFlag() && m_Display->IsChannelMode())
        m_Display->AddChannelSample(m_ChannelValue);
}

void CBlokverDlg::HandlePack(const CPack& pack)
{
    if (pack.Command() != kConsoleAnswer)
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
        GiveUp(ConsoleText::kNoAnswer);
        return;
    }
    if (!answer.flag) {
        GiveUp(ConsoleText::kNotRmem);
        return;
    }
    StopConnectTimer();
    SetUnitKind(answer.kind);
    ShowConnected();
}

void CBlokverDlg::SetUnitKind(int kind)
{
    m_UnitKind = kind;
    if (kind != kUnitKindWithOwnCaptions)
        return;
    for (auto& [id, widget] : m_TwoCaptionKeys) {
        const BlokverKey* key = FindBlokverKey(id);
        if (key == nullptr || key->shiftedKind16[0] == nullptr)
            continue;
        const auto plain = [&](int line) { return Caption(id, CaptionFace::Plain, line, key->plain[line]); };
        const auto own = [&](int line) {
            return Caption(id, CaptionFace::ShiftedKind16, line, key->shiftedKind16[line]);
        };
        widget->SetCaptions(plain(0), plain(1), own(0), own(1));
        widget->SetShift(IsShifted());
    }
}

void CBlokverDlg::ShowConnected() { m_Display->SetText(Text(ConsoleText::kConnected), Text(ConsoleText::kRmem)); }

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
            Boxes().Show(Caption(id, CaptionFace::Question, 0, action.question).toStdString(), BoxButtons::YesNo,
                         BoxIcon::Question) == BoxAnswer::Yes)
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

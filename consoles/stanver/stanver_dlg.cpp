#include "consoles/stanver/stanver_dlg.h"

#include "consoles/common/console_protocol.h"
#include "core/app/message_box.h"
#include "core/bus/pack.h"

CStanverDlg::CStanverDlg(IConsoleLink& link, CMessageBoxService& boxes, ConsoleTiming timing, QWidget* parent,
                         ConsoleStyle style)
    : CConsoleDlg(link, boxes, timing, parent, style)
{
    setObjectName("stanver");
    m_Display = new QPlainTextEdit(this);
    m_Display->setObjectName("display");
    m_Display->setReadOnly(true);
    m_Display->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_Display->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_Display->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_Display->setFocusPolicy(Qt::NoFocus);
    SetPanel(m_Display);
    for (const StanverKey& key : StanverKeys()) {
        const QString caption = Caption(key.id, CaptionFace::Plain, 0, key.caption);
        if (!key.twoCaptions) {
            AddKey(key.id, new CFuncSvt(caption, this));
            continue;
        }
        auto* two = new CTwoFuncSvt(caption, Caption(key.id, CaptionFace::Shifted, 0, key.shifted[0]),
                                    Caption(key.id, CaptionFace::Shifted, 1, key.shifted[1]), this);
        m_TwoCaptionKeys[key.id] = two;
        AddKey(key.id, two);
    }
    AddKey(kShiftKeyId, new CShiftSvt(this));
    m_Display->setPlainText(Text(ConsoleText::kConnecting));
    ApplyFonts();
    resize(kPortraitScreen);
}

void CStanverDlg::ApplyFonts()
{
    const int dpi = console::HorizontalDpi(this);
    const QFont keyFont = console::MakeHandheldFont("Arial", dpi, 400);
    for (int r = 0; r < 4; ++r)
        for (int id : kConsoleKeyGrid[r])
            Key(id).setFont(keyFont);
    m_Display->setFont(console::MakeHandheldFont("Courier New", dpi, 600));
}

void CStanverDlg::showEvent(QShowEvent* e)
{
    // The screen, and so its pixels per inch, is known once the window is shown.
    ApplyFonts();
    CConsoleDlg::showEvent(e);
}

const ConsoleTemplate& CStanverDlg::TemplateFor(QSize client) const
{
    return IsLandscape(client) ? LandscapeStationTemplate() : PortraitConsoleTemplate();
}

void CStanverDlg::ShowConnecting(int ticks)
{
    m_Display->setPlainText(Text(ConsoleText::kConnecting) + "\n" + QString(ticks, QChar('.')));
}

void CStanverDlg::HandlePack(const CPack& pack)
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
    if (const auto display = DecodeStanverDisplay(pack))
        m_Display->setPlainText(QString::fromLatin1(display->line1) + "\n" + QString::fromLatin1(display->line2));
}

void CStanverDlg::HandleProbeAnswer(const CPack& pack)
{
    const ProbeAnswer answer = ReadStationProbeAnswer(pack);
    Link().SetProbeAnswer(answer.confirmed && answer.flag);
    if (!answer.confirmed) {
        GiveUp(ConsoleText::kNoAnswer);
        return;
    }
    if (!answer.flag) {
        GiveUp(ConsoleText::kNotMecs);
        return;
    }
    ShowConnected();
}

void CStanverDlg::ShowConnected()
{
    m_Display->setPlainText(Text(ConsoleText::kConnected) + "\n" + Text(ConsoleText::kMecs));
}

void CStanverDlg::ToggleShift()
{
    SetShiftFlag(!IsShifted());
    for (auto& [id, widget] : m_TwoCaptionKeys)
        widget->SetShift(IsShifted());
}

void CStanverDlg::PressKey(int id)
{
    const KeyAction action = ResolveStanverKey(id, IsShifted());
    if (action.kind == KeyAction::Kind::ToggleShift) {
        ToggleShift();
        return;
    }
    if (action.kind != KeyAction::Kind::Send)
        return;
    if (action.question != nullptr &&
        Boxes().Show(Caption(id, CaptionFace::Question, 0, action.question).toStdString(), BoxButtons::YesNo,
                     BoxIcon::None) != BoxAnswer::Yes)
        return;
    Link().SendKey(action.a, 0);
}

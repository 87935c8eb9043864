#include "tools/vocalis/ui/vocalis_app.h"

#include "core/shell/drawn_icon.h"
#include "platform/error_text.h"
#include "resources/vocalis_strings.h"
#include "tools/vocalis/vocalis_ids.h"

QIcon VocalisIcon()
{
    return shell::DrawnIcon([](QPainter& p, qreal s) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(40, 40, 40));
        p.drawPolygon(QPolygonF({QPointF(3 * s, 9 * s), QPointF(9 * s, 9 * s), QPointF(17 * s, 3 * s),
                                 QPointF(17 * s, 21 * s), QPointF(9 * s, 15 * s), QPointF(3 * s, 15 * s)}));
        p.setPen(QPen(QColor(40, 40, 40), 2 * s, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        p.drawArc(QRectF(14 * s, 6 * s, 8 * s, 12 * s), -60 * 16, 120 * 16);
        p.drawArc(QRectF(15 * s, 2 * s, 12 * s, 20 * s), -60 * 16, 120 * 16);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 0, 0));
        p.drawRect(QRectF(2 * s, 25 * s, 16 * s, 5 * s));
        p.setBrush(QColor(0, 200, 0));
        p.drawRect(QRectF(18 * s, 25 * s, 12 * s, 5 * s));
    });
}

DesktopProgramInfo VocalisProgramInfo()
{
    DesktopProgramInfo info;
    info.name = QStringLiteral("Vocalis");
    info.strings = {VocalisStrings()};
    info.keepsLog = false;
    info.missingSlotStringId = vocalis::ids::kNoSlotSwitch;
    info.aboutItemStringId = vocalis::ids::kAboutItem;
    info.aboutCaption = QStringLiteral("About Vocalis");
    info.aboutLine = QStringLiteral("Самопроверка тракта ГГС");
    info.icon = VocalisIcon();
    return info;
}

CVocalisApp::CVocalisApp(DesktopEnvironment environment, vocalis::Timing timing)
    : CDesktopApp(VocalisProgramInfo(), std::move(environment)), m_Timing(timing)
{
}

void CVocalisApp::ReportError(const ErrorXML& error)
{
    int code = error.Code();
    if (code == -1)
        code = platform::LastSystemError();
    MessageBoxes().Show(error.Text() + " " + platform::FormatErrorCode(code), BoxButtons::Ok, BoxIcon::Error);
}

bool CVocalisApp::CheckSwitches(SwitchCheck check)
{
    if (!CDesktopApp::CheckSwitches(check))
        return false;
    if (Switches().A == 0) {
        ShowMessage(LoadString(vocalis::ids::kNoAddressSwitch), BoxButtons::Ok, BoxIcon::Error);
        return false;
    }
    return true;
}

std::unique_ptr<QDialog> CVocalisApp::CreateMainDialog()
{
    auto dialog = std::make_unique<CVocalisDlg>(*this, m_Timing);
    if (onDialogCreated)
        onDialogCreated(*dialog);
    return dialog;
}

int CVocalisApp::RunMain()
{
    int code = CDesktopApp::RunMain();
    if (const auto* dialog = dynamic_cast<const CVocalisDlg*>(MainDialog()); dialog != nullptr && dialog->Failed())
        code = kExitStartFailed;
    return code;
}

#include "tools/sollix/ui/sollix_app.h"

#include "core/nvram/nvram_strings.h"
#include "core/shell/drawn_icon.h"
#include "resources/sollix_strings.h"
#include "tools/sollix/sollix_ids.h"

QIcon SollixIcon()
{
    // A memory chip with an arrow: images going in and out of the device.
    return shell::DrawnIcon([](QPainter& p, qreal s) {
        p.setPen(QPen(QColor(40, 40, 40), 1.5 * s));
        for (int i = 0; i < 4; ++i) {
            const qreal y = (8 + i * 5) * s;
            p.drawLine(QPointF(3 * s, y), QPointF(7 * s, y));
            p.drawLine(QPointF(25 * s, y), QPointF(29 * s, y));
        }
        p.setBrush(QColor(30, 90, 160));
        p.drawRoundedRect(QRectF(7 * s, 4 * s, 18 * s, 24 * s), 2 * s, 2 * s);
        p.setPen(QPen(Qt::white, 2.2 * s, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawLine(QPointF(16 * s, 9 * s), QPointF(16 * s, 22 * s));
        p.drawLine(QPointF(11.5 * s, 17.5 * s), QPointF(16 * s, 22 * s));
        p.drawLine(QPointF(20.5 * s, 17.5 * s), QPointF(16 * s, 22 * s));
    });
}

DesktopProgramInfo SollixProgramInfo()
{
    DesktopProgramInfo info;
    info.name = QStringLiteral("Sollix");
    info.strings = {SollixStrings(), nvram::NvramStrings()};
    info.keepsLog = true;
    info.missingSlotStringId = sollix::ids::kNoSlotSwitch;
    info.aboutItemStringId = sollix::ids::kAboutItem;
    info.aboutCaption = QStringLiteral("About Sollix");
    info.aboutLine = QStringLiteral("Загрузка/выгрузка NVRAM");
    info.icon = SollixIcon();
    return info;
}

CSollixApp::CSollixApp(DesktopEnvironment environment, SollixDlgOptions options)
    : CDesktopApp(SollixProgramInfo(), std::move(environment)), m_Options(options)
{
}

std::unique_ptr<QDialog> CSollixApp::CreateMainDialog()
{
    auto dialog = std::make_unique<CSollixDlg>(*this, m_Options);
    if (onDialogCreated)
        onDialogCreated(*dialog);
    return dialog;
}

int CSollixApp::RunMain()
{
    int code = CDesktopApp::RunMain();
    if (const auto* dialog = dynamic_cast<const CSollixDlg*>(MainDialog()); dialog != nullptr && dialog->StartFailed())
        code = kExitStartFailed;
    return code;
}

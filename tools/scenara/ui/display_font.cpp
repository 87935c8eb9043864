#include "tools/scenara/ui/display_font.h"

#include <QFontDatabase>
#include <QFontInfo>

namespace scenara::ui {

QFont DisplayFont(QFont wanted)
{
    wanted.setStyleHint(QFont::Monospace);
    wanted.setFixedPitch(true);
    if (QFontInfo(wanted).fixedPitch())
        return wanted;
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixed.setBold(wanted.bold());
    if (wanted.pixelSize() > 0)
        fixed.setPixelSize(wanted.pixelSize());
    else
        fixed.setPointSizeF(wanted.pointSizeF());
    return fixed;
}

} // namespace scenara::ui

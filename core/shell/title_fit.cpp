#include "core/shell/title_fit.h"

#include <QApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QLayout>
#include <QWidget>

#include <algorithm>

namespace shell {

namespace {

// The window manager's icon and buttons beside the title text.
constexpr int kTitleFrame = 120;

class TitleWatch : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::WindowTitleChange || event->type() == QEvent::Show)
            if (auto* w = qobject_cast<QWidget*>(watched))
                FitWidthToTitle(*w);
        return false;
    }
};

} // namespace

int TitleBarWidth(const QString& title)
{
    QFont bar = QFontDatabase::systemFont(QFontDatabase::TitleFont);
    bar.setBold(true);
    const int text = std::max(QFontMetrics(bar).horizontalAdvance(title),
                              QFontMetrics(QApplication::font()).horizontalAdvance(title));
    return text + kTitleFrame;
}

void FitWidthToTitle(QWidget& window)
{
    const int layoutWidth = window.layout() != nullptr ? window.layout()->minimumSize().width() : 0;
    const int least = std::max(layoutWidth, TitleBarWidth(window.windowTitle()));
    if (window.minimumWidth() < least)
        window.setMinimumWidth(least);
    if (window.width() < least)
        window.resize(least, window.height());
}

void KeepTitleReadable(QWidget& window)
{
    window.installEventFilter(new TitleWatch(&window));
    FitWidthToTitle(window);
}

} // namespace shell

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
        auto* w = qobject_cast<QWidget*>(watched);
        if (w == nullptr)
            return false;
        switch (event->type()) {
        case QEvent::WindowTitleChange:
        case QEvent::Show:
            FitWidthToTitle(*w);
            break;
        case QEvent::LayoutRequest:
            // A layout of fixed size sets the window to its own width whenever it is laid out
            // again: it is laid out here first (it then skips the request), the title after.
            if (w->isVisible() && w->layout() != nullptr) {
                w->layout()->activate();
                FitWidthToTitle(*w);
            }
            break;
        default:
            break;
        }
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

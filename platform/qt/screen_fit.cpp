#include "platform/qt/screen_fit.h"

#include <QEvent>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace platform::qt {

QSize HandheldClientSize(QSize room, QSize designed)
{
    const bool landscape = room.width() >= room.height();
    const QSize shaped = landscape ? designed.transposed() : designed;
    if (room.width() <= 2 * shaped.width() && room.height() <= 2 * shaped.height())
        return room;
    return designed.boundedTo(room);
}

QPoint PlaceOnScreen(const QRect& frame, const QRect& area)
{
    const int x = std::clamp(frame.x(), area.left(), std::max(area.left(), area.right() + 1 - frame.width()));
    const int y = std::clamp(frame.y(), area.top(), std::max(area.top(), area.bottom() + 1 - frame.height()));
    return {x, y};
}

void FitWindowToScreen(QWidget& window, QSize designed, ScreenFill fill)
{
    const QScreen* screen = window.screen();
    if (screen == nullptr)
        return;
    const QRect area = screen->availableGeometry();
    const QRect frame = window.frameGeometry();
    const QRect client = window.geometry();
    const QSize edges(frame.width() - client.width(), frame.height() - client.height());
    const QSize room = area.size() - edges;
    const QSize wanted = fill == ScreenFill::Room ? HandheldClientSize(room, designed) : designed.boundedTo(room);
    if (wanted != window.size()) {
        if (window.minimumSize() == window.maximumSize())
            window.setFixedSize(wanted);
        else
            window.resize(wanted);
    }
    const QPoint place = PlaceOnScreen(QRect(frame.topLeft(), wanted + edges), area);
    if (place != frame.topLeft())
        window.move(place);
}

namespace {

class ScreenFitter final : public QObject {
public:
    ScreenFitter(QWidget& window, QSize designed, ScreenFill fill)
        : QObject(&window), m_Window(window), m_Designed(designed), m_Fill(fill)
    {
        setObjectName(kName);
    }
    static constexpr const char* kName = "handheldScreenFit";

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == &m_Window && m_Window.isVisible() &&
            (event->type() == QEvent::Show || event->type() == QEvent::Move))
            FitWindowToScreen(m_Window, m_Designed, m_Fill);
        return false;
    }

private:
    QWidget& m_Window;
    QSize m_Designed;
    ScreenFill m_Fill;
};

} // namespace

void KeepOnHandheldScreen(QWidget& window, QSize designed, ScreenFill fill)
{
    delete window.findChild<ScreenFitter*>(ScreenFitter::kName, Qt::FindDirectChildrenOnly);
    window.installEventFilter(new ScreenFitter(window, designed, fill));
}

} // namespace platform::qt

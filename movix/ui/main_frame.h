#pragma once

// The main frame: a narrow window without caption, on top of all others, with resize
// edges; it holds the shaft view (scrolling when its columns do not fit), keeps its
// placement in the settings (WindowsPos), fits itself to the lifts inside the screen's work
// area and takes a lift handed over by a later start when the hand-off's wake-up says so
// (without one, it polls every 100 ms and the view drains its redraw requests on that tick).

#include <QMainWindow>
#include <QSocketNotifier>
#include <QTimer>

#include <functional>
#include <optional>

#include "movix/ui/frame_fit.h"
#include "movix/ui/movix_view.h"
#include "movix/ui/shaft_scroll.h"

// Settings entry of the frame's normal rectangle: "height,width,top,left".
inline constexpr char kWindowsPosKey[] = "Settings/WindowsPos";
inline constexpr int kHandOffTickMs = 100;

std::optional<FrameRect> ReadWindowPos(const QString& program);
void WriteWindowPos(const QString& program, const FrameRect& frame);

class CMainFrame final : public QMainWindow {
    Q_OBJECT

public:
    // Placed from the settings of `program`, else as a column along the right screen edge.
    CMainFrame(CLiftBoard& board, ShaftAssets& assets, QString program);
    ~CMainFrame() override;

    CMovixView& View() noexcept { return *m_View; }
    movix::ui::ShaftScroll& Scroll() noexcept { return *m_Scroll; }

    // Grows or shrinks the frame to the lifts (see PlanFit); may lower the size mode.
    void FitToLifts();
    // Takes hand-offs when `wakeFd` turns readable (`clearWake` empties it first); with no
    // wake-up (-1) on a 100 ms timer instead.
    void StartHandOff(int wakeFd = -1, std::function<void()> clearWake = {});
    // The frame's normal rectangle.
    FrameRect Placement() const;

    // Set by the application.
    std::function<bool()> takeHandOff; // true: a hand-off was taken
    std::function<void()> stopServing; // close: threads, replay or servers, in order
    std::function<void(int)> setSizeMode;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OnTimer();
    void TakeHandOff();
    Qt::Edges EdgesAt(QPoint point) const;

    CLiftBoard& m_Board;
    ShaftAssets& m_Assets;
    const QString m_Program;
    CMovixView* m_View;
    movix::ui::ShaftScroll* m_Scroll;
    QTimer m_Timer;
    QSocketNotifier* m_Wake = nullptr;
    bool m_Closed = false;
    // A resize the window system did not take over: edges and start geometry.
    Qt::Edges m_DragEdges;
    QPoint m_DragStart;
    QRect m_DragGeometry;
};

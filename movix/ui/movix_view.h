#pragma once

// The shaft view: one column per monitored lift, painted in layers from copies of the
// lifts' states; tooltips, the context menu and the lift dialog on a double click. Lift
// threads never draw: their requests arrive as one LiftsChanged event, and the view
// repaints the pieces asked for about 10 times a second while they stream.

#include "platform/clock.h"

#include <QTimer>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "movix/ui/column_layers.h"
#include "movix/ui/lift_board.h"
#include "movix/ui/shaft_painter.h"
#include "movix/ui/view_requests.h"
#include "platform/qt/event_poster.h"

class QMenu;

// Commands of the context menu.
enum MovixCommand : int {
    kCmdLiftState = 6007,
    kCmdRemoveLift = 6008,
    kCmdRequestPermissions = 6009,
    kCmdToggleOrders = 6010,
    kCmdToggleCallsUp = 6012,
    kCmdToggleCallsDown = 6014,
    kCmdWritePermissions = 6016,
    kCmdAppExit = 57665,
};

// Time between two flushes of redraw requests while they stream (5 a second): a car moves a
// floor in about two seconds, and a stream of reports from hundreds of lifts costs one repaint
// an interval, most of the cost of a report at 100 ms. The first request after a quiet
// interval is drawn at once.
inline constexpr int kRepaintIntervalMs = 200;

class CMovixView final : public QWidget {
    Q_OBJECT

public:
    // The repaint interval runs on `clock`.
    CMovixView(CLiftBoard& board, ShaftAssets& assets, QWidget* parent = nullptr,
               platform::Clock& clock = platform::SystemClock::Instance());
    ~CMovixView() override;

    // Where the lift threads' requests go (any thread).
    CViewRequests& Requests() noexcept { return m_Requests; }

    // The lift whose shaft holds the point (its column), or nullopt; sets its selected
    // floor when the point is inside a row. Nothing before the first paint.
    std::optional<int> LiftFromPoint(QPoint point, QRect* rect = nullptr);
    std::optional<int> LiftFromStatusIcon(QPoint point, QRect* rect = nullptr) const;
    // The tooltip at a point: the site name over a shaft, the mode's name over a mode tile.
    std::optional<QString> ToolTipAt(QPoint point, QRect* rect = nullptr);
    // The context menu for a right click at the point (it selects the lift there).
    std::unique_ptr<QMenu> BuildMenu(QPoint point);
    void RunCommand(int command);
    // The lift of the last right click or double click, or 0.
    int SelectedLift() const noexcept { return m_SelectedLift; }

    // Repaints what the lift threads asked for now (the timer does it otherwise).
    void FlushRequests();
    // From now on the owner calls FlushRequests every kRepaintIntervalMs, and the view keeps
    // no timer of its own: one wake-up of the windows serves both.
    void DrainOnTicks() noexcept { m_OnTicks = true; }
    // The look of each lift as the last paint drew it (tests and screenshots).
    int PaintCount() const noexcept { return m_PaintCount; }
    // Column layers drawn so far (each is drawn again only when its lift's look changed).
    int LayerDrawCount() const noexcept { return m_Layers.DrawCount(); }

    // Set by the application.
    std::function<void(int liftId, QWidget* parent)> openLiftDialog;
    std::function<void()> fitToLifts;
    std::function<void()> looksChanged; // a repaint of every column was asked for
    std::function<void()> exitProgram;
    std::function<void(int liftId, int command)> permissionCommand;
    std::function<bool()> scenaraPresent;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    struct DrawnCar {
        int floor = 1;
        int floors = 1;
    };

    ShaftPaint PaintParameters() const;
    // A strip of the plaster and hatch under the columns, drawn once per size mode, view
    // height and floor base and laid side by side.
    const QPixmap& GroundLayer(const ShaftPaint& paint);
    void Apply(const CViewRequests::Batch& batch);
    void RemoveSelectedLift();

    CLiftBoard& m_Board;
    ShaftAssets& m_Assets;
    CViewRequests m_Requests;
    CViewRequests::Batch m_Taken;
    CEventPoster m_Poster;
    QTimer m_FlushTimer;
    platform::Clock& m_Clock;
    std::optional<platform::SteadyTime> m_LastFlush; // the last flush that drew something
    bool m_OnTicks = false;
    std::map<int, DrawnCar> m_Drawn; // by lift id, as the last paint drew the car
    int m_SelectedLift = 0;
    int m_PaintCount = 0;
    bool m_FitAskedEarly = false; // a fit came before the first paint
    struct GroundKey {
        int sizeMode = -1, width = 0, height = 0, maxBase = 0;
        bool operator==(const GroundKey&) const = default;
    };
    GroundKey m_GroundKey;
    QPixmap m_Ground;
    movix::ui::ColumnLayers m_Layers;
};

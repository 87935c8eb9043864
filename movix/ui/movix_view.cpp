#include "movix/ui/movix_view.h"

#include <QAction>
#include <QHelpEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QToolTip>
#include <QWindow>

#include <algorithm>
#include <numeric>
#include <cstdio>

#include "core/text/kind_names.h"
#include "movix/model/movix_strings.h"
#include "platform/qt/app_event.h"

namespace {

QString Text(int id) { return QString::fromStdString(movix::LoadString(id)); }

// Paints a popup again once the window system has shown it. A popup of a frameless
// stay-on-top frame can be mapped under a window manager after Qt flushed its first paint
// (on a busy machine the map and the expose come late): the flush then reached no window and
// the menu stayed a black bar until the pointer moved over it.
class RepaintWhenExposed final : public QObject {
public:
    explicit RepaintWhenExposed(QWidget& popup) : QObject(&popup), m_Popup(popup) { }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Expose) {
            QTimer::singleShot(0, &m_Popup, [popup = &m_Popup] { popup->repaint(); });
            QTimer::singleShot(kRepaintIntervalMs, &m_Popup, [popup = &m_Popup] { popup->repaint(); });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget& m_Popup;
};

void ExecMenu(QMenu& menu, QPoint at)
{
    // The native window exists at its final size before it is mapped, so that no resize
    // follows the first expose.
    menu.ensurePolished();
    menu.adjustSize();
    menu.winId();
    if (QWindow* window = menu.windowHandle()) {
        window->installEventFilter(new RepaintWhenExposed(menu));
    }
    menu.exec(at);
}

QString ItemText(int formatId, bool permitted, int floorNumber)
{
    // The formats hold one %s and one %d; the texts come from our own tables.
    QString format = Text(formatId);
    const QString verb = Text(permitted ? movix::str::kForbid : movix::str::kPermit);
    format.replace(QStringLiteral("%s"), verb);
    format.replace(QStringLiteral("%d"), QString::number(floorNumber));
    return format;
}

} // namespace

CMovixView::CMovixView(CLiftBoard& board, ShaftAssets& assets, QWidget* parent, platform::Clock& clock)
    : QWidget(parent), m_Board(board), m_Assets(assets), m_Poster(this), m_Clock(clock)
{
    setObjectName(QStringLiteral("shaftView"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    m_FlushTimer.setSingleShot(true);
    connect(&m_FlushTimer, &QTimer::timeout, this, &CMovixView::FlushRequests);
    m_Requests.SetNotifier([this] { m_Poster.Post(platform::AppEvent::LiftsChanged); });
}

CMovixView::~CMovixView()
{
    m_Requests.SetNotifier({});
    m_Poster.Detach();
}

ShaftPaint CMovixView::PaintParameters() const
{
    ShaftPaint paint;
    paint.metrics = m_Assets.metrics;
    paint.maxBase = m_Board.MaxFloorBase();
    paint.cars = &m_Assets.cars;
    paint.modes = &m_Assets.modes;
    paint.ground = m_Assets.ground;
    paint.dpiY = logicalDpiY();
    paint.pixelRatio = devicePixelRatioF();
    paint.nameFont = ShaftNameFont(paint.dpiY);
    paint.labelFont = FloorLabelFont(paint.dpiY, m_Assets.metrics.sizeMode);
    return paint;
}

void CMovixView::paintEvent(QPaintEvent* event)
{
    ShaftMetrics& m = m_Assets.metrics;
    m.W = width();
    m.H = height();
    if (!m.viewReady && m_FitAskedEarly && fitToLifts) {
        // A fit asked for before the sizes were known waits for this first paint.
        QTimer::singleShot(0, this, [this] { fitToLifts(); });
    }
    m_FitAskedEarly = false;
    m.viewReady = true;
    ++m_PaintCount;

    const ShaftPaint paint = PaintParameters();
    QPainter p(this);
    p.setClipRegion(event->region());
    const QPixmap& ground = GroundLayer(paint);
    for (const QRect& r : event->region()) {
        p.drawTiledPixmap(r, ground, QPoint(r.x() % ground.width(), r.y()));
    }
    const int count = m_Board.LiftCount();
    const std::vector<bool> touched = look::ColumnsIn(m, count, event->region());
    for (int column = 0; column < count; ++column) {
        if (!touched[static_cast<std::size_t>(column)]) {
            continue;
        }
        const LiftLook lift = m_Board.Look(column);
        const movix::ui::ColumnLayers::Layer layer = m_Layers.For(paint, lift);
        p.drawPixmap(layer.origin, layer.pixmap);
        PaintStatusIcon(p, paint, lift);
        PaintCar(p, paint, lift);
        m_Drawn[lift.id] = {std::clamp(lift.current, 1, std::max(1, lift.floors)), lift.floors};
    }
}

const QPixmap& CMovixView::GroundLayer(const ShaftPaint& paint)
{
    const ShaftMetrics& m = paint.metrics;
    const GroundKey key{m.sizeMode, m.W, m.H, paint.maxBase};
    if (!(key == m_GroundKey) || m_Ground.isNull()) {
        // One strip that repeats across the view: as wide as both the texture and the hatch
        // repeat (the hatch every 8 pixels).
        const int texture = paint.ground.isNull() ? 8 : paint.ground.width();
        const int strip = std::lcm(texture, 8);
        ShaftPaint narrow = paint;
        narrow.metrics.W = strip;
        m_GroundKey = key;
        m_Ground = QPixmap(strip, std::max(1, m.H));
        QPainter p(&m_Ground);
        PaintGround(p, narrow);
    }
    return m_Ground;
}

bool CMovixView::event(QEvent* event)
{
    if (CAppEvent::As(event, platform::AppEvent::LiftsChanged) != nullptr) {
        const qint64 since = m_LastFlush
            ? std::chrono::duration_cast<std::chrono::milliseconds>(m_Clock.SteadyNow() - *m_LastFlush).count()
            : kRepaintIntervalMs;
        if (since >= kRepaintIntervalMs) {
            FlushRequests();
        } else if (!m_OnTicks && !m_FlushTimer.isActive()) {
            m_FlushTimer.start(static_cast<int>(kRepaintIntervalMs - since));
        }
        return true;
    }
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        QRect rect;
        if (const auto tip = ToolTipAt(help->pos(), &rect)) {
            QToolTip::showText(help->globalPos(), *tip, this, rect);
        } else {
            QToolTip::hideText();
            event->ignore();
        }
        return true;
    }
    return QWidget::event(event);
}

void CMovixView::FlushRequests()
{
    m_FlushTimer.stop();
    // The room of the last drain, taken out while in use: a flush that the apply causes
    // drains into a batch of its own.
    CViewRequests::Batch batch = std::move(m_Taken);
    m_Requests.Take(batch, true);
    if (!batch.Empty()) {
        m_LastFlush = m_Clock.SteadyNow();
        // Requests of the next interval wait for the next tick or this timer rather than
        // posting an event each.
        if (!m_OnTicks) {
            m_FlushTimer.start(kRepaintIntervalMs);
        }
        Apply(batch);
    }
    m_Taken = std::move(batch);
}

void CMovixView::Apply(const CViewRequests::Batch& batch)
{
    if (batch.Empty()) {
        return;
    }
    if (batch.fit && fitToLifts) {
        m_FitAskedEarly = !m_Assets.metrics.viewReady;
        fitToLifts();
    }
    if (batch.repaint || !m_Assets.metrics.viewReady) {
        update();
        if (looksChanged) {
            looksChanged();
        }
        return;
    }
    const ShaftMetrics& m = m_Assets.metrics;
    const int maxBase = m_Board.MaxFloorBase();
    // Only the columns in sight: one out of sight is painted whole when it scrolls in, and a
    // lift removed meanwhile has no column.
    const std::vector<bool> seen = look::ColumnsIn(m, m_Board.LiftCount(), visibleRegion());
    // One update for the whole batch: the repaint manager unites the pieces once.
    QRegion changed;
    for (std::size_t column = 0; column < seen.size(); ++column) {
        if (!seen[column]) {
            continue;
        }
        const int id = m_Board.LiftIdAt(static_cast<int>(column));
        const unsigned pieces = batch.pieces.Of(id);
        if (pieces == 0) {
            continue;
        }
        const LiftLook lift = m_Board.Look(static_cast<int>(column));
        if ((pieces & CViewRequests::Car) != 0) {
            const auto drawn = m_Drawn.find(id);
            if (drawn != m_Drawn.end()) {
                changed += look::CarRect(m, maxBase, lift, drawn->second.floor, drawn->second.floors);
            }
            changed +=
                look::CarRect(m, maxBase, lift, std::clamp(lift.current, 1, std::max(1, lift.floors)), lift.floors);
        }
        if ((pieces & CViewRequests::FloorMarks) != 0) {
            changed += look::FloorMarksRect(m, maxBase, lift);
        }
        if ((pieces & CViewRequests::StatusIcon) != 0) {
            changed += look::TileRect(m, lift);
        }
    }
    if (!changed.isEmpty()) {
        update(changed);
    }
}

std::optional<int> CMovixView::LiftFromPoint(QPoint point, QRect* rect)
{
    const ShaftMetrics& m = m_Assets.metrics;
    if (!m.viewReady) {
        return std::nullopt;
    }
    const int maxBase = m_Board.MaxFloorBase();
    const int count = m_Board.LiftCount();
    for (int column = 0; column < count; ++column) {
        const LiftLook lift = m_Board.Look(column);
        const look::Column c = look::ColumnOf(m, maxBase, lift);
        const QRect shaft = look::ShaftRect(m, c, lift);
        if (!shaft.contains(point)) {
            continue;
        }
        if (rect != nullptr) {
            *rect = shaft;
        }
        if (const int floor = look::FloorAtPoint(m, c, lift, point); floor > 0) {
            m_Board.SetSelectedFloor(lift.id, floor);
        }
        return column;
    }
    return std::nullopt;
}

std::optional<int> CMovixView::LiftFromStatusIcon(QPoint point, QRect* rect) const
{
    const ShaftMetrics& m = m_Assets.metrics;
    const int count = m_Board.LiftCount();
    for (int column = 0; column < count; ++column) {
        const LiftLook lift = m_Board.Look(column);
        const QRect tile = look::TileRect(m, lift);
        if (tile.contains(point)) {
            if (rect != nullptr) {
                *rect = tile;
            }
            return column;
        }
    }
    return std::nullopt;
}

std::optional<QString> CMovixView::ToolTipAt(QPoint point, QRect* rect)
{
    if (const auto column = LiftFromPoint(point, rect)) {
        return QString::fromStdString(m_Board.Look(*column).site);
    }
    if (!m_Assets.metrics.viewReady) {
        return std::nullopt;
    }
    if (const auto column = LiftFromStatusIcon(point, rect)) {
        return QString::fromStdString(GetLiftModeName(m_Board.Look(*column).mode));
    }
    return std::nullopt;
}

std::unique_ptr<QMenu> CMovixView::BuildMenu(QPoint point)
{
    auto menu = std::make_unique<QMenu>(this);
    menu->setObjectName(QStringLiteral("liftMenu"));
    const auto add = [this, &menu](int command, const QString& text) {
        QAction* action = menu->addAction(text);
        action->setData(command);
        connect(action, &QAction::triggered, this, [this, command] { RunCommand(command); });
        return action;
    };
    const auto column = LiftFromPoint(point);
    m_SelectedLift = 0;
    if (!column.has_value()) {
        add(kCmdAppExit, Text(kCmdAppExit));
        return menu;
    }
    const LiftLook lift = m_Board.Look(*column);
    m_SelectedLift = lift.id;
    add(kCmdLiftState, Text(movix::str::kLiftState));
    add(kCmdRemoveLift, Text(movix::str::kRemoveLift));
    if (!lift.permissions) {
        return menu;
    }
    const bool scenara = scenaraPresent ? scenaraPresent() : false;
    const int selected = lift.selectedFloor;
    // No row selected yet, or a floor the masks do not cover: nothing to toggle.
    const bool floorUsable = selected >= 1 && selected <= kMaskFloors;
    const int f = selected - 1;
    const int number = look::MenuFloorNumber(selected, lift.base);
    menu->addSeparator();
    add(kCmdRequestPermissions, Text(movix::str::kRequestPermissions))->setEnabled(scenara);
    menu->addSeparator();
    add(kCmdToggleOrders, ItemText(movix::str::kOrderItem, look::MaskPermits(lift.orders, f), number))
        ->setEnabled(floorUsable);
    add(kCmdToggleCallsUp, ItemText(movix::str::kCallUpItem, look::MaskPermits(lift.callsUp, f), number))
        ->setEnabled(floorUsable);
    add(kCmdToggleCallsDown, ItemText(movix::str::kCallDownItem, look::MaskPermits(lift.callsDown, f), number))
        ->setEnabled(floorUsable);
    menu->addSeparator();
    add(kCmdWritePermissions, Text(movix::str::kWritePermissions))->setEnabled(scenara);
    return menu;
}

void CMovixView::RunCommand(int command)
{
    switch (command) {
    case kCmdAppExit:
        if (exitProgram) {
            exitProgram();
        }
        break;
    case kCmdLiftState:
        if (m_SelectedLift != 0 && openLiftDialog) {
            openLiftDialog(m_SelectedLift, this);
        }
        break;
    case kCmdRemoveLift:
        RemoveSelectedLift();
        break;
    default:
        if (m_SelectedLift != 0 && permissionCommand) {
            permissionCommand(m_SelectedLift, command);
        }
        break;
    }
}

void CMovixView::RemoveSelectedLift()
{
    const int id = m_SelectedLift;
    if (id == 0 || !m_Board.RemoveLift(id)) {
        return;
    }
    m_SelectedLift = 0;
    m_Drawn.erase(id);
    m_Layers.Drop(id);
    if (m_Board.LiftCount() == 0) {
        if (exitProgram) {
            exitProgram();
        }
        return;
    }
    if (fitToLifts) {
        fitToLifts();
    }
    update();
}

void CMovixView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::RightButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    std::unique_ptr<QMenu> menu = BuildMenu(event->position().toPoint());
    ExecMenu(*menu, event->globalPosition().toPoint());
}

void CMovixView::mouseDoubleClickEvent(QMouseEvent* event)
{
    QWidget::mouseDoubleClickEvent(event);
    if (event->button() != Qt::LeftButton) {
        return;
    }
    const QPoint point = event->position().toPoint();
    if (const auto column = LiftFromPoint(point)) {
        m_SelectedLift = m_Board.Look(*column).id;
        RunCommand(kCmdLiftState);
        return;
    }
    m_SelectedLift = 0;
    if (!m_Assets.metrics.viewReady) {
        return;
    }
    if (const auto column = LiftFromStatusIcon(point)) {
        if (openLiftDialog) {
            openLiftDialog(m_Board.Look(*column).id, window());
        }
    }
}

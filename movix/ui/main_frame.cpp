#include "movix/ui/main_frame.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QWindow>

#include "platform/qt/settings.h"

namespace {

constexpr int kEdge = 4; // pixels of the resize edges

QRect ToQRect(const FrameRect& f) { return QRect(f.left, f.top, f.Width(), f.Height()); }
FrameRect FromQRect(const QRect& r) { return FrameRect{r.x(), r.y(), r.x() + r.width(), r.y() + r.height()}; }

const QScreen* ScreenOf(const QWidget* widget)
{
    return widget->screen() != nullptr ? widget->screen() : QGuiApplication::primaryScreen();
}

QSize ScreenSize(const QWidget* widget)
{
    const QScreen* screen = ScreenOf(widget);
    return screen != nullptr ? screen->geometry().size() : QSize(1280, 1024);
}

FrameRect WorkArea(const QWidget* widget)
{
    const QScreen* screen = ScreenOf(widget);
    return screen != nullptr ? FromQRect(screen->availableGeometry()) : FrameRect{};
}

} // namespace

std::optional<FrameRect> ReadWindowPos(const QString& program)
{
    CZorvSettings settings(program);
    const QVariant value = settings.value(kWindowsPosKey);
    if (!value.isValid()) {
        return std::nullopt;
    }
    return ParseWindowPos(value.toString().toStdString());
}

void WriteWindowPos(const QString& program, const FrameRect& frame)
{
    CZorvSettings settings(program);
    settings.setValue(kWindowsPosKey, QString::fromStdString(FormatWindowPos(frame)));
    settings.sync();
}

CMainFrame::CMainFrame(CLiftBoard& board, ShaftAssets& assets, QString program)
    : QMainWindow(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), m_Board(board),
      m_Assets(assets), m_Program(std::move(program)), m_View(new CMovixView(board, assets, this)),
      m_Scroll(new movix::ui::ShaftScroll(m_View, board, assets, this))
{
    setObjectName(QStringLiteral("mainFrame"));
    setWindowTitle(QStringLiteral("Movix"));
    setCentralWidget(m_Scroll);
    setMinimumWidth(kMinimumTrackWidth);
    m_View->installEventFilter(this);
    m_View->fitToLifts = [this] { FitToLifts(); };
    m_View->looksChanged = [this] { m_Scroll->UpdateAlarms(); };
    m_View->exitProgram = [this] { close(); };

    const QSize screen = ScreenSize(this);
    const FrameRect place = ReadWindowPos(m_Program).value_or(DefaultFramePlacement(screen.width(), screen.height()));
    setGeometry(ToQRect(place));

    m_Timer.setInterval(kHandOffTickMs);
    connect(&m_Timer, &QTimer::timeout, this, &CMainFrame::OnTimer);
}

CMainFrame::~CMainFrame() { m_View->removeEventFilter(this); }

// Without a wake-up the view drains its requests on this tick.
static_assert(kHandOffTickMs <= kRepaintIntervalMs);

void CMainFrame::StartHandOff(int wakeFd, std::function<void()> clearWake)
{
    if (wakeFd >= 0) {
        // Nothing runs while nothing happens: the view flushes on its own timer while
        // requests come.
        m_Wake = new QSocketNotifier(static_cast<qintptr>(wakeFd), QSocketNotifier::Read, this);
        connect(m_Wake, &QSocketNotifier::activated, this, [this, clearWake = std::move(clearWake)] {
            if (clearWake) {
                clearWake();
            }
            TakeHandOff();
        });
        TakeHandOff(); // one handed over before the wake-up was watched
        return;
    }
    m_View->DrainOnTicks();
    m_Timer.start();
}

FrameRect CMainFrame::Placement() const
{
    return FromQRect(isMaximized() || isMinimized() || isFullScreen() ? normalGeometry() : geometry());
}

void CMainFrame::OnTimer()
{
    TakeHandOff();
    m_View->FlushRequests();
}

void CMainFrame::TakeHandOff()
{
    if (!m_Closed && takeHandOff && takeHandOff()) {
        m_View->update();
        FitToLifts();
        showNormal();
    }
}

void CMainFrame::FitToLifts()
{
    m_Scroll->UpdateContent();
    FitInput in;
    in.lifts = m_Board.LiftCount();
    in.rows = m_Board.RowCount();
    in.metrics = m_Assets.metrics;
    // The frame fits what it shows, not the columns scrolled out of sight.
    in.metrics.W = m_Scroll->viewport()->width();
    in.minimumWidth = kMinimumTrackWidth;
    in.frame = Placement();
    const QSize screen = ScreenSize(this);
    in.screenWidth = screen.width();
    in.screenHeight = screen.height();
    in.workArea = WorkArea(this);
    const FitPlan plan = PlanFit(in);
    if (!plan.changed) {
        return;
    }
    if (plan.sizeMode != m_Assets.metrics.sizeMode) {
        if (setSizeMode) {
            setSizeMode(plan.sizeMode);
        } else {
            m_Assets.SetSizeMode(plan.sizeMode);
        }
    }
    if (!(plan.frame == in.frame)) {
        setGeometry(ToQRect(plan.frame));
    }
    m_Scroll->UpdateContent();
    m_View->update();
}

void CMainFrame::closeEvent(QCloseEvent* event)
{
    if (!m_Closed) {
        m_Closed = true;
        m_Timer.stop();
        if (m_Wake != nullptr) {
            m_Wake->setEnabled(false);
        }
        if (stopServing) {
            stopServing();
        }
        WriteWindowPos(m_Program, Placement());
    }
    event->accept();
}

Qt::Edges CMainFrame::EdgesAt(QPoint point) const
{
    Qt::Edges edges;
    if (point.x() < kEdge) {
        edges |= Qt::LeftEdge;
    }
    if (point.x() >= width() - kEdge) {
        edges |= Qt::RightEdge;
    }
    if (point.y() < kEdge) {
        edges |= Qt::TopEdge;
    }
    if (point.y() >= height() - kEdge) {
        edges |= Qt::BottomEdge;
    }
    return edges;
}

bool CMainFrame::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_View) {
        return QMainWindow::eventFilter(watched, event);
    }
    switch (event->type()) {
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const QPoint point = mapFromGlobal(mouse->globalPosition().toPoint());
        if (m_DragEdges != Qt::Edges()) {
            const QPoint delta = mouse->globalPosition().toPoint() - m_DragStart;
            QRect g = m_DragGeometry;
            if (m_DragEdges & Qt::LeftEdge) {
                g.setLeft(std::min(g.left() + delta.x(), g.right() - minimumWidth()));
            }
            if (m_DragEdges & Qt::RightEdge) {
                g.setRight(std::max(g.right() + delta.x(), g.left() + minimumWidth()));
            }
            if (m_DragEdges & Qt::TopEdge) {
                g.setTop(std::min(g.top() + delta.y(), g.bottom() - 50));
            }
            if (m_DragEdges & Qt::BottomEdge) {
                g.setBottom(std::max(g.bottom() + delta.y(), g.top() + 50));
            }
            setGeometry(g);
            return true;
        }
        const Qt::Edges edges = EdgesAt(point);
        if ((edges & (Qt::LeftEdge | Qt::RightEdge)) && (edges & (Qt::TopEdge | Qt::BottomEdge))) {
            const bool falling = edges == (Qt::LeftEdge | Qt::TopEdge) || edges == (Qt::RightEdge | Qt::BottomEdge);
            m_View->setCursor(falling ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor);
        } else if (edges & (Qt::LeftEdge | Qt::RightEdge)) {
            m_View->setCursor(Qt::SizeHorCursor);
        } else if (edges & (Qt::TopEdge | Qt::BottomEdge)) {
            m_View->setCursor(Qt::SizeVerCursor);
        } else {
            m_View->unsetCursor();
        }
        return false;
    }
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const Qt::Edges edges = EdgesAt(mapFromGlobal(mouse->globalPosition().toPoint()));
        if (mouse->button() != Qt::LeftButton || edges == Qt::Edges()) {
            return false;
        }
        if (windowHandle() != nullptr && windowHandle()->startSystemResize(edges)) {
            return true;
        }
        m_DragEdges = edges;
        m_DragStart = mouse->globalPosition().toPoint();
        m_DragGeometry = geometry();
        return true;
    }
    case QEvent::MouseButtonRelease:
        if (m_DragEdges != Qt::Edges()) {
            m_DragEdges = Qt::Edges();
            return true;
        }
        return false;
    default:
        return false;
    }
}

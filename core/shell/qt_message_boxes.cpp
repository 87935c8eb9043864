#include "core/shell/qt_message_boxes.h"

#include "platform/qt/qt_text.h"
#include "platform/qt/screen_fit.h"

#include <QApplication>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QScreen>
#include <QTextDocument>
#include <QTextEdit>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <utility>
#include <vector>

namespace {

// A message box that lies on its screen with its buttons, a handheld one of 240 x 320 too: the
// box sizes itself for its text each time it is laid out; where that leaves the screen, the
// text scrolls inside a box as wide as the screen's room and no higher.
class CScreenBox final : public QMessageBox {
public:
    CScreenBox(Icon icon, const QString& title, const QString& text, StandardButtons buttons, QWidget* parent)
        : QMessageBox(icon, title, text, buttons, parent)
    {
    }

protected:
    bool event(QEvent* e) override
    {
        const bool done = QMessageBox::event(e);
        switch (e->type()) {
        case QEvent::Show:
        case QEvent::Move:
        case QEvent::LayoutRequest:
            if (isVisible())
                FitToScreen();
            break;
        default:
            break;
        }
        return done;
    }

private:
    void FitToScreen()
    {
        const QScreen* shown = screen();
        if (shown == nullptr || m_Fitting)
            return;
        m_Fitting = true;
        const QRect area = shown->availableGeometry();
        const QSize edges = frameGeometry().size() - geometry().size();
        const QSize room = area.size() - edges;
        if (!m_Scrolled && (width() > room.width() || height() > room.height())) {
            m_Natural = size();
            if (QTextEdit* view = ScrollText()) {
                m_Scrolled = true;
                m_Natural.setHeight(WrappedHeight(*view, room));
            }
        }
        if (m_Scrolled) {
            // The whole width of the screen for the text, no higher than the screen.
            const QSize wanted(room.width(), std::min(m_Natural.height(), room.height()));
            if (size() != wanted)
                setFixedSize(wanted);
        }
        const QPoint place = platform::qt::PlaceOnScreen(QRect(frameGeometry().topLeft(), size() + edges), area);
        if (place != frameGeometry().topLeft())
            move(place);
        m_Fitting = false;
    }

    // Shows the text in a scrolled view in the place of the box's own label (which the box
    // keeps laying out; hidden, it takes no room). Lines break between words, and inside a
    // word (a long path) only where it is wider than the view. Null where the box has no label.
    QTextEdit* ScrollText()
    {
        auto* grid = qobject_cast<QGridLayout*>(layout());
        auto* label = findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        const int index = grid != nullptr && label != nullptr ? grid->indexOf(label) : -1;
        if (index < 0)
            return nullptr;
        int row = 0;
        int column = 0;
        int rows = 0;
        int columns = 0;
        grid->getItemPosition(index, &row, &column, &rows, &columns);
        auto* view = new QTextEdit(this);
        view->setObjectName(QStringLiteral("scrolledBoxText"));
        view->setReadOnly(true);
        view->setFrameShape(QFrame::NoFrame);
        view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        view->viewport()->setAutoFillBackground(false);
        view->setFont(label->font());
        view->setPlainText(label->text());
        label->hide();
        grid->addWidget(view, row, column, rows, columns);
        view->show();
        return view;
    }

    // The box's height with its text wrapped at the screen's width, every line in view.
    int WrappedHeight(QTextEdit& view, const QSize& room)
    {
        setFixedSize(room.width(), std::min(m_Natural.height(), room.height()));
        layout()->activate();
        QTextDocument* text = view.document();
        text->setTextWidth(view.viewport()->width());
        const int needed = static_cast<int>(std::ceil(text->size().height())) + 2 * view.frameWidth();
        return std::max(m_Natural.height(), height() + needed - view.height());
    }

    QSize m_Natural;
    bool m_Scrolled = false;
    bool m_Fitting = false;
};

} // namespace

QMessageBox::StandardButtons ToQtButtons(BoxButtons buttons) noexcept
{
    switch (buttons) {
    case BoxButtons::Ok:
        return QMessageBox::Ok;
    case BoxButtons::OkCancel:
        return QMessageBox::Ok | QMessageBox::Cancel;
    case BoxButtons::YesNo:
        return QMessageBox::Yes | QMessageBox::No;
    case BoxButtons::YesNoCancel:
        return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    case BoxButtons::RetryCancel:
        return QMessageBox::Retry | QMessageBox::Cancel;
    }
    return QMessageBox::Ok;
}

QMessageBox::Icon ToQtIcon(BoxIcon icon) noexcept
{
    switch (icon) {
    case BoxIcon::None:
        return QMessageBox::NoIcon;
    case BoxIcon::Information:
        return QMessageBox::Information;
    case BoxIcon::Warning:
        return QMessageBox::Warning;
    case BoxIcon::Error:
        return QMessageBox::Critical;
    case BoxIcon::Question:
        return QMessageBox::Question;
    }
    return QMessageBox::NoIcon;
}

BoxAnswer FromQtButton(QMessageBox::StandardButton button, BoxButtons buttons) noexcept
{
    switch (button) {
    case QMessageBox::Ok:
        return BoxAnswer::Ok;
    case QMessageBox::Cancel:
        return BoxAnswer::Cancel;
    case QMessageBox::Yes:
        return BoxAnswer::Yes;
    case QMessageBox::No:
        return BoxAnswer::No;
    case QMessageBox::Retry:
        return BoxAnswer::Retry;
    default:
        return CloseAnswer(buttons);
    }
}

// One question a worker waits on.
struct Question {
    std::mutex lock;
    std::condition_variable answered;
    bool done = false;
    BoxAnswer answer = BoxAnswer::Ok;

    void Finish(BoxAnswer a)
    {
        std::lock_guard hold(lock);
        if (done)
            return;
        done = true;
        answer = a;
        answered.notify_all();
    }
};

struct CQtMessageBoxService::Shared {
    explicit Shared(QString t) : title(std::move(t)) { }

    const QString title;
    std::mutex lock;
    QPointer<QWidget> owner;
    int questionsClosed = 0;
    // The GUI thread's event loop has ended: nothing serves a worker's box any more.
    bool loopEnded = false;
    std::vector<std::pair<std::shared_ptr<Question>, BoxButtons>> waiting;
    // The questions open on the GUI thread now (GUI thread only).
    std::vector<QPointer<QMessageBox>> open;

    // Every worker waiting gets its close answer (lock held).
    void AnswerWaiting()
    {
        for (auto& [question, buttons] : waiting)
            question->Finish(CloseAnswer(buttons));
    }

    void CloseOpenQuestions()
    {
        for (const QPointer<QMessageBox>& box : std::vector<QPointer<QMessageBox>>(open))
            if (box)
                box->reject();
    }

    BoxAnswer ShowHere(const QString& text, BoxButtons buttons, BoxIcon icon)
    {
        QWidget* parent = nullptr;
        {
            std::lock_guard hold(lock);
            parent = owner.data();
        }
        // An owner kept above other windows has its boxes above it too: some window managers
        // stack a transient box in its own layer, under a window that stays on top. A box of
        // no window (a start that ends with it) opens above every other program's window that
        // stays on top, and takes the keyboard: nobody else is there to answer it.
        const bool onTop = parent == nullptr || (parent->window()->windowFlags() & Qt::WindowStaysOnTopHint);
        // A dialog open above the owner owns the box, so that the box opens above both.
        if (parent != nullptr) {
            if (QWidget* modal = QApplication::activeModalWidget(); modal != nullptr && modal->isVisible())
                parent = modal;
        }
        CScreenBox box(ToQtIcon(icon), title, text, ToQtButtons(buttons), parent);
        if (onTop)
            box.setWindowFlag(Qt::WindowStaysOnTopHint);
        const bool question = buttons != BoxButtons::Ok;
        if (question) {
            std::lock_guard hold(lock);
            if (questionsClosed > 0)
                return CloseAnswer(buttons);
            open.emplace_back(&box);
        }
        if (parent == nullptr)
            QTimer::singleShot(0, &box, [&box] {
                box.raise();
                box.activateWindow();
            });
        const int result = box.exec();
        if (question)
            std::erase_if(open, [&box](const QPointer<QMessageBox>& b) { return b == &box || b.isNull(); });
        if (result == QDialog::Rejected && question)
            return CloseAnswer(buttons);
        return FromQtButton(static_cast<QMessageBox::StandardButton>(result), buttons);
    }
};

namespace {

bool OnGuiThread(QCoreApplication* app) { return QThread::currentThread() == app->thread(); }

} // namespace

CQtMessageBoxService::CQtMessageBoxService(QString title) : m_Shared(std::make_shared<Shared>(std::move(title)))
{
    // A worker that asks while the program ends, or waits on a box that the ended loop will
    // never show, would hold up the join that follows the loop.
    if (QCoreApplication* app = QCoreApplication::instance())
        m_LoopEnded = QObject::connect(app, &QCoreApplication::aboutToQuit, app, [weak = std::weak_ptr(m_Shared)] {
            if (const auto shared = weak.lock()) {
                std::lock_guard lock(shared->lock);
                shared->loopEnded = true;
                shared->AnswerWaiting();
            }
        });
}

CQtMessageBoxService::~CQtMessageBoxService()
{
    QObject::disconnect(m_LoopEnded);
    std::lock_guard lock(m_Shared->lock);
    m_Shared->questionsClosed = 1;
    m_Shared->AnswerWaiting();
}

std::size_t CQtMessageBoxService::WaitingQuestions() const
{
    std::lock_guard lock(m_Shared->lock);
    return m_Shared->waiting.size();
}

void CQtMessageBoxService::SetOwner(QWidget* owner)
{
    std::lock_guard lock(m_Shared->lock);
    m_Shared->owner = owner;
}

BoxAnswer CQtMessageBoxService::Show(std::string_view text, BoxButtons buttons, BoxIcon icon)
{
    const QString qtext = platform::qt::FromUtf8(text);
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr)
        return CloseAnswer(buttons);
    if (OnGuiThread(app))
        return m_Shared->ShowHere(qtext, buttons, icon);
    // The worker's own hold: the service may go while it waits.
    const std::shared_ptr<Shared> shared = m_Shared;
    auto question = std::make_shared<Question>();
    {
        std::lock_guard lock(shared->lock);
        if (shared->questionsClosed > 0 || shared->loopEnded)
            return CloseAnswer(buttons);
        shared->waiting.emplace_back(question, buttons);
    }
    QMetaObject::invokeMethod(
        app,
        [weak = std::weak_ptr<Shared>(shared), question, qtext, buttons, icon] {
            const auto alive = weak.lock();
            {
                std::lock_guard hold(question->lock);
                if (question->done)
                    return; // answered by a close meanwhile
            }
            question->Finish(alive != nullptr ? alive->ShowHere(qtext, buttons, icon) : CloseAnswer(buttons));
        },
        Qt::QueuedConnection);
    std::unique_lock hold(question->lock);
    question->answered.wait(hold, [&] { return question->done; });
    const BoxAnswer answer = question->answer;
    hold.unlock();
    std::lock_guard lock(shared->lock);
    auto& waiting = shared->waiting;
    waiting.erase(std::remove_if(waiting.begin(), waiting.end(), [&](const auto& w) { return w.first == question; }),
                  waiting.end());
    return answer;
}

void CQtMessageBoxService::Post(std::string_view text, BoxIcon icon)
{
    const QString qtext = platform::qt::FromUtf8(text);
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr)
        return;
    if (OnGuiThread(app)) {
        m_Shared->ShowHere(qtext, BoxButtons::Ok, icon);
        return;
    }
    QMetaObject::invokeMethod(
        app,
        [weak = std::weak_ptr<Shared>(m_Shared), qtext, icon] {
            if (const auto shared = weak.lock())
                shared->ShowHere(qtext, BoxButtons::Ok, icon);
        },
        Qt::QueuedConnection);
}

void CQtMessageBoxService::CloseQuestions(bool closed)
{
    {
        std::lock_guard lock(m_Shared->lock);
        m_Shared->questionsClosed += closed ? 1 : -1;
        if (m_Shared->questionsClosed < 0)
            m_Shared->questionsClosed = 0;
        if (m_Shared->questionsClosed == 0)
            return;
        m_Shared->AnswerWaiting();
    }
    // A question open on the GUI thread is answered by its close as well.
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr)
        return;
    if (OnGuiThread(app))
        m_Shared->CloseOpenQuestions();
    else
        QMetaObject::invokeMethod(
            app,
            [weak = std::weak_ptr<Shared>(m_Shared)] {
                if (const auto shared = weak.lock())
                    shared->CloseOpenQuestions();
            },
            Qt::QueuedConnection);
}

#include "consoles/common/ui/handheld_boxes.h"

#include "core/shell/qt_message_boxes.h"
#include "platform/qt/screen_fit.h"

#include <QApplication>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QTextEdit>
#include <QThread>

#include <algorithm>
#include <utility>

namespace {

// A message box that lies on the handheld screen with its buttons: the box sizes itself for
// its text each time it is laid out; where that leaves the screen, the text scrolls inside a
// box as wide as the screen's room and no higher.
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
            m_Scrolled = ScrollText();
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
    // word (a long path) only where it is wider than the view.
    bool ScrollText()
    {
        auto* grid = qobject_cast<QGridLayout*>(layout());
        auto* label = findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        const int index = grid != nullptr && label != nullptr ? grid->indexOf(label) : -1;
        if (index < 0)
            return false;
        int row = 0;
        int column = 0;
        int rows = 0;
        int columns = 0;
        grid->getItemPosition(index, &row, &column, &rows, &columns);
        auto* view = new QTextEdit(this);
        view->setObjectName(QStringLiteral("handheldBoxText"));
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
        return true;
    }

    QSize m_Natural;
    bool m_Scrolled = false;
    bool m_Fitting = false;
};

} // namespace

CHandheldBoxes::CHandheldBoxes(QString title) : m_Title(std::move(title)) { }

BoxAnswer CHandheldBoxes::Show(std::string_view text, BoxButtons buttons, BoxIcon icon)
{
    const QString message = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr)
        return CloseAnswer(buttons);
    if (QThread::currentThread() == app->thread())
        return ShowHere(message, buttons, icon);
    QMetaObject::invokeMethod(
        app, [this, message, buttons, icon] { ShowHere(message, buttons, icon); }, Qt::QueuedConnection);
    return FirstButtonAnswer(buttons);
}

BoxAnswer CHandheldBoxes::ShowHere(const QString& text, BoxButtons buttons, BoxIcon icon)
{
    CScreenBox box(ToQtIcon(icon), m_Title, text, ToQtButtons(buttons), QApplication::activeWindow());
    const int result = box.exec();
    return FromQtButton(static_cast<QMessageBox::StandardButton>(result), buttons);
}

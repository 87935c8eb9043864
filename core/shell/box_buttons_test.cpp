// The box service of every program, desktop and handheld, shows the buttons its call asks
// for and answers with the one the user pressed (a real mouse click), or its close answer on
// Escape: asked on the GUI thread, and asked from a worker, which waits for that answer.

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "core/shell/qt_message_boxes.h"

namespace {

struct Press {
    QMessageBox::StandardButton button;
    BoxAnswer answer;
};

struct ButtonRow {
    const char* name;
    BoxButtons buttons;
    std::vector<Press> presses; // every button the box shows, and what pressing it answers
};

const Press kOk{QMessageBox::Ok, BoxAnswer::Ok};
const Press kCancel{QMessageBox::Cancel, BoxAnswer::Cancel};
const Press kYes{QMessageBox::Yes, BoxAnswer::Yes};
const Press kNo{QMessageBox::No, BoxAnswer::No};
const Press kRetry{QMessageBox::Retry, BoxAnswer::Retry};

const ButtonRow kRows[] = {
    {"Ok", BoxButtons::Ok, {kOk}},
    {"OkCancel", BoxButtons::OkCancel, {kOk, kCancel}},
    {"YesNo", BoxButtons::YesNo, {kYes, kNo}},
    {"YesNoCancel", BoxButtons::YesNoCancel, {kYes, kNo, kCancel}},
    {"RetryCancel", BoxButtons::RetryCancel, {kRetry, kCancel}},
};

QMessageBox::StandardButtons Shown(const ButtonRow& row)
{
    QMessageBox::StandardButtons shown;
    for (const Press& p : row.presses)
        shown |= p.button;
    return shown;
}

// Acts on the next box that opens: records its buttons, then `act` on it.
void WhenShown(std::function<void(QMessageBox*)> act, QMessageBox::StandardButtons* seen)
{
    QTimer::singleShot(0, [act, seen] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible()) {
            WhenShown(act, seen);
            return;
        }
        *seen = box->standardButtons();
        act(box);
    });
}

// Where the box is asked from.
struct Asker {
    const char* name;
    BoxAnswer (*ask)(CMessageBoxService& boxes, BoxButtons buttons);
};

BoxAnswer AskHere(CMessageBoxService& boxes, BoxButtons buttons)
{
    return boxes.Show("Сохранить ?", buttons, BoxIcon::Question);
}

// The GUI thread serves events until the worker has its answer.
BoxAnswer AskFromAWorker(CMessageBoxService& boxes, BoxButtons buttons)
{
    BoxAnswer answer = BoxAnswer::Ok;
    std::atomic<bool> done = false;
    std::thread worker([&] {
        answer = boxes.Show("Сохранить ?", buttons, BoxIcon::Question);
        done = true;
    });
    if (!QTest::qWaitFor([&] { return done.load(); }, 60000))
        boxes.CloseQuestions(true); // lets the worker go; the row fails
    worker.join();
    return answer;
}

const Asker kAskers[] = {{"GUI thread", AskHere}, {"worker", AskFromAWorker}};

} // namespace

class BoxButtonsTest : public QObject {
    Q_OBJECT

private slots:
    void everyButtonOfEverySet()
    {
        for (const Asker& asker : kAskers) {
            for (const ButtonRow& row : kRows) {
                for (const Press& press : row.presses) {
                    const QMessageBox::StandardButton button = press.button;
                    CQtMessageBoxService service("Pocketa");
                    QMessageBox::StandardButtons seen;
                    WhenShown([button](QMessageBox* box) { QTest::mouseClick(box->button(button), Qt::LeftButton); },
                              &seen);
                    const BoxAnswer answer = asker.ask(service, row.buttons);
                    const QByteArray where =
                        QByteArray(asker.name) + ", " + row.name + " pressing " + QByteArray::number(int(button), 16);
                    QVERIFY2(seen == Shown(row), where.constData());
                    QVERIFY2(answer == press.answer, where.constData());
                }
                CQtMessageBoxService service("Sollix");
                QMessageBox::StandardButtons seen;
                WhenShown([](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); }, &seen);
                const BoxAnswer answer = asker.ask(service, row.buttons);
                const QByteArray where = QByteArray(asker.name) + ", " + row.name + " closed";
                QVERIFY2(seen == Shown(row), where.constData());
                QVERIFY2(answer == CloseAnswer(row.buttons), where.constData());
            }
        }
    }
};

QTEST_MAIN(BoxButtonsTest)
#include "box_buttons_test.moc"

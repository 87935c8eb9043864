#include <QApplication>
#include <QDialog>
#include <QAbstractButton>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <thread>

#include "core/shell/qt_message_boxes.h"

namespace {

// Presses `button` in the next message box that opens; records its text and icon.
struct BoxPress {
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString title;
    QWidget* parent = nullptr;
    bool onTop = false;
};

void PressWhenShown(QMessageBox::StandardButton button, BoxPress& seen)
{
    QTimer::singleShot(0, [button, &seen] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) {
            PressWhenShown(button, seen); // not open yet
            return;
        }
        seen.text = box->text();
        seen.icon = box->icon();
        seen.title = box->windowTitle();
        seen.parent = box->parentWidget();
        seen.onTop = box->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
        box->button(button)->click();
    });
}

// The worker's answer; nullopt when it still waits after a long while (it is let go then, so
// that a failing test ends).
std::optional<BoxAnswer> AnswerOf(std::future<BoxAnswer>& answer, CMessageBoxService& boxes)
{
    if (answer.wait_for(std::chrono::seconds(30)) == std::future_status::ready)
        return answer.get();
    boxes.CloseQuestions(true);
    answer.wait();
    return std::nullopt;
}

} // namespace

class QtMessageBoxesTest : public QObject {
    Q_OBJECT

private slots:
    void mappings()
    {
        QCOMPARE(ToQtButtons(BoxButtons::YesNo), QMessageBox::Yes | QMessageBox::No);
        QCOMPARE(ToQtButtons(BoxButtons::YesNoCancel), QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        QCOMPARE(ToQtIcon(BoxIcon::Error), QMessageBox::Critical);
        QCOMPARE(ToQtIcon(BoxIcon::Question), QMessageBox::Question);
        QCOMPARE(FromQtButton(QMessageBox::Yes, BoxButtons::YesNo), BoxAnswer::Yes);
        QCOMPARE(FromQtButton(QMessageBox::NoButton, BoxButtons::YesNo), BoxAnswer::No);
        QCOMPARE(FromQtButton(QMessageBox::NoButton, BoxButtons::Ok), BoxAnswer::Ok);
        QCOMPARE(FromQtButton(QMessageBox::NoButton, BoxButtons::OkCancel), BoxAnswer::Cancel);
    }

    void showsOwnedBoxAndGivesTheAnswer()
    {
        CQtMessageBoxService boxes("Sollix");
        QWidget owner;
        boxes.SetOwner(&owner);
        BoxPress seen;
        PressWhenShown(QMessageBox::No, seen);
        QCOMPARE(boxes.Show("Сохранить ?", BoxButtons::YesNo, BoxIcon::Question), BoxAnswer::No);
        QCOMPARE(seen.text, QString("Сохранить ?"));
        QCOMPARE(seen.icon, QMessageBox::Question);
        QCOMPARE(seen.title, QString("Sollix"));
        QCOMPARE(seen.parent, &owner);
    }

    // A box of a window that stays on top opens above it (and above the dialog open over it),
    // not under it in the window manager's stacking.
    void boxOfAnOwnerOnTopStaysOnTopAndTheOpenDialogOwnsIt()
    {
        CQtMessageBoxService boxes("Movix");
        QWidget frame(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        frame.show();
        boxes.SetOwner(&frame);
        BoxPress seen;
        PressWhenShown(QMessageBox::Ok, seen);
        QCOMPARE(boxes.Show("Error send in LU", BoxButtons::Ok, BoxIcon::Error), BoxAnswer::Ok);
        QCOMPARE(seen.parent, &frame);
        QVERIFY(seen.onTop);

        QDialog dialog(&frame);
        dialog.setModal(true);
        dialog.show();
        QTRY_COMPARE(QApplication::activeModalWidget(), &dialog);
        PressWhenShown(QMessageBox::Ok, seen);
        QCOMPARE(boxes.Show("x", BoxButtons::Ok, BoxIcon::Error), BoxAnswer::Ok);
        QCOMPARE(seen.parent, &dialog);
        QVERIFY(seen.onTop);
        dialog.hide();

        // An ordinary owner's boxes are ordinary.
        QWidget plain;
        boxes.SetOwner(&plain);
        PressWhenShown(QMessageBox::Ok, seen);
        boxes.Show("y", BoxButtons::Ok, BoxIcon::Error);
        QCOMPARE(seen.parent, &plain);
        QVERIFY(!seen.onTop);
    }

    void ownerGoneMeansAPlainBox()
    {
        CQtMessageBoxService boxes("Sollix");
        {
            QWidget owner;
            boxes.SetOwner(&owner);
        }
        BoxPress seen;
        PressWhenShown(QMessageBox::Ok, seen);
        QCOMPARE(boxes.Show("x", BoxButtons::Ok, BoxIcon::Error), BoxAnswer::Ok);
        QVERIFY(seen.parent == nullptr);
    }

    void workerThreadWaitsForTheGuiThreadsBox()
    {
        CQtMessageBoxService boxes("Sollix");
        BoxPress seen;
        PressWhenShown(QMessageBox::Retry, seen);
        BoxAnswer answer = BoxAnswer::Cancel;
        bool done = false;
        std::thread worker([&] {
            answer = boxes.Show("from the worker", BoxButtons::RetryCancel, BoxIcon::Warning);
            done = true;
        });
        QTRY_VERIFY(done);
        worker.join();
        QCOMPARE(answer, BoxAnswer::Retry);
        QCOMPARE(seen.text, QString("from the worker"));
    }

    // A worker's Ok box is queued: the GUI thread may join the worker before it shows it.
    void postFromAWorkerDoesNotWait()
    {
        CQtMessageBoxService boxes("Sollix");
        std::thread worker([&] { boxes.Post("Нет ответа на запрос слова 13", BoxIcon::Error); });
        worker.join(); // with a blocking box this would never return
        BoxPress seen;
        PressWhenShown(QMessageBox::Ok, seen);
        QTRY_COMPARE(seen.text, QString("Нет ответа на запрос слова 13"));
        QCOMPARE(seen.icon, QMessageBox::Critical);
    }

    // While the GUI thread joins a worker it closes questions: the worker's question gets its
    // close answer, whether it was asked before or after, and no box is left behind.
    void closedQuestionsAnswerTheWaitingWorker()
    {
        CQtMessageBoxService boxes("Sollix");
        for (const BoxButtons buttons : {BoxButtons::YesNo, BoxButtons::OkCancel}) {
            BoxAnswer answer = BoxAnswer::Yes;
            std::thread worker([&] { answer = boxes.Show("Загрузить ?", buttons, BoxIcon::Question); });
            {
                const CQuestionsClosed closed(boxes);
                worker.join();
            }
            QCOMPARE(answer, CloseAnswer(buttons));
        }
        QCoreApplication::processEvents();
        QVERIFY(QApplication::activeModalWidget() == nullptr);

        // Open again: a question waits for its box.
        BoxPress seen;
        PressWhenShown(QMessageBox::Yes, seen);
        BoxAnswer answer = BoxAnswer::No;
        bool done = false;
        std::thread worker([&] {
            answer = boxes.Show("Загрузить ?", BoxButtons::YesNo, BoxIcon::Question);
            done = true;
        });
        QTRY_VERIFY(done);
        worker.join();
        QCOMPARE(answer, BoxAnswer::Yes);
    }

    // The program's event loop ends while a worker waits on its box, and a worker asks after
    // the end: each gets the close answer at once, so the join after the loop does not hang,
    // and no box is left to open later.
    void theEndOfTheEventLoopAnswersTheWorkers()
    {
        for (const BoxButtons buttons : {BoxButtons::Ok, BoxButtons::YesNo, BoxButtons::RetryCancel}) {
            CQtMessageBoxService boxes("Pocketa");
            // The loop ends before it serves the box.
            QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
            std::future<BoxAnswer> waiting =
                std::async(std::launch::async, [&] { return boxes.Show("Связь прервалась", buttons, BoxIcon::Error); });
            while (boxes.WaitingQuestions() == 0)
                std::this_thread::yield();
            QCoreApplication::exec();
            QCOMPARE(AnswerOf(waiting, boxes), std::optional(CloseAnswer(buttons)));

            std::future<BoxAnswer> late =
                std::async(std::launch::async, [&] { return boxes.Show("Сохранить ?", buttons, BoxIcon::Question); });
            QCOMPARE(AnswerOf(late, boxes), std::optional(CloseAnswer(buttons)));
            QCoreApplication::processEvents();
            QVERIFY(QApplication::activeModalWidget() == nullptr);
            QCOMPARE(boxes.WaitingQuestions(), std::size_t(0));
        }
    }

    // The service goes while a worker waits on its question: the worker gets the close
    // answer, and the question queued to the GUI thread shows no box afterwards.
    void aGoneServiceAnswersTheWaitingWorker()
    {
        for (const BoxButtons buttons : {BoxButtons::YesNo, BoxButtons::OkCancel}) {
            auto boxes = std::make_unique<CQtMessageBoxService>("Kvintor");
            BoxAnswer answer = BoxAnswer::Yes;
            CQtMessageBoxService* service = boxes.get();
            std::thread worker([&] { answer = service->Show("Отменить операцию ?", buttons, BoxIcon::Question); });
            // Without serving events: the box must not open before the service goes.
            while (boxes->WaitingQuestions() == 0)
                std::this_thread::yield();
            boxes.reset();
            worker.join();
            QCOMPARE(answer, CloseAnswer(buttons));
            QCoreApplication::processEvents();
            QVERIFY(QApplication::activeModalWidget() == nullptr);
        }
    }
};

QTEST_MAIN(QtMessageBoxesTest)
#include "qt_message_boxes_test.moc"

#include <QApplication>
#include <QAbstractButton>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <thread>

#include "core/shell/qt_message_boxes.h"

namespace {

// Presses `button` in the next message box that opens; records its text and icon.
struct BoxPress {
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString title;
    QWidget* parent = nullptr;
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
        box->button(button)->click();
    });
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
};

QTEST_MAIN(QtMessageBoxesTest)
#include "qt_message_boxes_test.moc"

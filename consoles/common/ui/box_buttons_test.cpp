// Every box service of the programs, desktop and handheld, shows the buttons its call asks
// for and answers with the one the user pressed (a real mouse click), or its close answer on
// Escape.

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

#include "consoles/common/ui/handheld_boxes.h"
#include "core/shell/qt_message_boxes.h"

namespace {

struct ButtonRow {
    const char* name;
    BoxButtons buttons;
    QMessageBox::StandardButtons shown;
};

const ButtonRow kRows[] = {
    {"Ok", BoxButtons::Ok, QMessageBox::Ok},
    {"OkCancel", BoxButtons::OkCancel, QMessageBox::Ok | QMessageBox::Cancel},
    {"YesNo", BoxButtons::YesNo, QMessageBox::Yes | QMessageBox::No},
    {"YesNoCancel", BoxButtons::YesNoCancel, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel},
    {"RetryCancel", BoxButtons::RetryCancel, QMessageBox::Retry | QMessageBox::Cancel},
};

BoxAnswer AnswerOf(QMessageBox::StandardButton button)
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
    default:
        return BoxAnswer::Retry;
    }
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

using ServiceFactory = std::function<std::unique_ptr<CMessageBoxService>()>;

} // namespace

class BoxButtonsTest : public QObject {
    Q_OBJECT

private:
    void EveryButtonOfEverySet(const ServiceFactory& make)
    {
        for (const ButtonRow& row : kRows) {
            for (int bit = 1; bit != 0; bit <<= 1) {
                const auto button = static_cast<QMessageBox::StandardButton>(bit);
                if (!row.shown.testFlag(button))
                    continue;
                auto service = make();
                QMessageBox::StandardButtons seen;
                WhenShown([button](QMessageBox* box) { QTest::mouseClick(box->button(button), Qt::LeftButton); }, &seen);
                const BoxAnswer answer = service->Show("Сохранить ?", row.buttons, BoxIcon::Question);
                const QByteArray where = QByteArray(row.name) + " pressing " + QByteArray::number(bit, 16);
                QVERIFY2(seen == row.shown, where.constData());
                QVERIFY2(answer == AnswerOf(button), where.constData());
            }
            auto service = make();
            QMessageBox::StandardButtons seen;
            WhenShown([](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); }, &seen);
            const BoxAnswer answer = service->Show("Сохранить ?", row.buttons, BoxIcon::Question);
            QVERIFY2(answer == CloseAnswer(row.buttons), row.name);
        }
    }

private slots:
    void desktopBoxes()
    {
        EveryButtonOfEverySet([] { return std::make_unique<CQtMessageBoxService>("Sollix"); });
    }
    void handheldBoxes()
    {
        EveryButtonOfEverySet([] { return std::make_unique<CHandheldBoxes>("Pocketa"); });
    }
};

QTEST_MAIN(BoxButtonsTest)
#include "box_buttons_test.moc"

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
#include <vector>

#include "consoles/common/ui/handheld_boxes.h"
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

using ServiceFactory = std::function<std::unique_ptr<CMessageBoxService>()>;

} // namespace

class BoxButtonsTest : public QObject {
    Q_OBJECT

private:
    void EveryButtonOfEverySet(const ServiceFactory& make)
    {
        for (const ButtonRow& row : kRows) {
            for (const Press& press : row.presses) {
                const QMessageBox::StandardButton button = press.button;
                auto service = make();
                QMessageBox::StandardButtons seen;
                WhenShown([button](QMessageBox* box) { QTest::mouseClick(box->button(button), Qt::LeftButton); },
                          &seen);
                const BoxAnswer answer = service->Show("Сохранить ?", row.buttons, BoxIcon::Question);
                const QByteArray where = QByteArray(row.name) + " pressing " + QByteArray::number(int(button), 16);
                QVERIFY2(seen == Shown(row), where.constData());
                QVERIFY2(answer == press.answer, where.constData());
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

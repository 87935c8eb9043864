// A window kept readable by its title stays as wide as its title needs after whatever lays
// it out again: its title or its controls' texts change while it is open, the way a job's
// window shows its steps in the title and its running button reads "cancel".

#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>

#include "core/shell/title_fit.h"

namespace {

const QString kShortText = QStringLiteral("OK");
const QString kLongText =
    QStringLiteral("A button whose text is wider than any title of these windows, by far: it runs on and on, "
                   "past every one of them and their frames");
const QString kShortTitle = QStringLiteral("T");
const QString kLongTitle = QStringLiteral("Sollix (12:2) A device with a long name 105 ");
const QString kLongerTitle = kLongTitle + QStringLiteral("Step 17/64");

} // namespace

class TitleFitTest : public QObject {
    Q_OBJECT

private slots:
    void staysAsWideAsTheTitle_data()
    {
        QTest::addColumn<bool>("fixedSize");
        QTest::addColumn<QString>("titleBefore");
        QTest::addColumn<QString>("textBefore");
        QTest::addColumn<QString>("titleAfter");
        QTest::addColumn<QString>("textAfter");

        // A layout of fixed size sets the window to its own width each time it is laid out.
        QTest::newRow("fixed: a control's text narrows under a long title")
            << true << kLongTitle << kLongText << kLongTitle << kShortText;
        QTest::newRow("fixed: the title and a control's text go back together")
            << true << kLongerTitle << kLongText << kLongTitle << kShortText;
        QTest::newRow("fixed: the title grows") << true << kShortTitle << kShortText << kLongerTitle << kShortText;
        QTest::newRow("fixed: a control's text widens past the title")
            << true << kLongTitle << kShortText << kLongTitle << kLongText;
        QTest::newRow("free: a control's text narrows under a long title")
            << false << kLongTitle << kLongText << kLongTitle << kShortText;
        QTest::newRow("free: the title grows") << false << kShortTitle << kShortText << kLongerTitle << kShortText;
    }

    void staysAsWideAsTheTitle()
    {
        QFETCH(bool, fixedSize);
        QFETCH(QString, titleBefore);
        QFETCH(QString, textBefore);
        QFETCH(QString, titleAfter);
        QFETCH(QString, textAfter);

        QDialog window;
        auto* layout = new QVBoxLayout(&window);
        auto* button = new QPushButton(textBefore, &window);
        layout->addWidget(button);
        layout->addWidget(new QPushButton(kShortText, &window));
        if (fixedSize)
            layout->setSizeConstraint(QLayout::SetFixedSize);
        window.setWindowTitle(titleBefore);
        shell::KeepTitleReadable(window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(window.width() >= shell::TitleBarWidth(titleBefore));

        window.setWindowTitle(titleAfter);
        button->setText(textAfter);
        // The new texts lay the window out again once the posted layout request arrives.
        QCoreApplication::sendPostedEvents(&window, QEvent::LayoutRequest);

        const int title = shell::TitleBarWidth(titleAfter);
        const int controls = layout->totalSizeHint().width();
        QVERIFY2(window.width() >= title,
                 qPrintable(QStringLiteral("width %1, title needs %2").arg(window.width()).arg(title)));
        QVERIFY2(window.width() >= controls,
                 qPrintable(QStringLiteral("width %1, controls need %2").arg(window.width()).arg(controls)));
        // A fixed size is exactly what the wider of the two needs: it follows the texts down too.
        if (fixedSize)
            QCOMPARE(window.width(), std::max(title, controls));
    }
};

QTEST_MAIN(TitleFitTest)
#include "title_fit_test.moc"

#include "platform/qt/text_fit.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QWidget>

using platform::qt::FitTextsToWidgets;
using platform::qt::FontPixels;
using platform::qt::kSmallestTextPixels;

namespace {

constexpr char kText[] = "Параметры подключения:";

int Advance(const QWidget& widget, const QString& text) { return widget.fontMetrics().horizontalAdvance(text); }

} // namespace

class TextFitTest : public QObject {
    Q_OBJECT
private slots:
    // The window's font shrinks until every text fits; the texts stay whole.
    void aSmallerFontFitsEveryText_data()
    {
        QTest::addColumn<double>("share"); // of the text's width at 16 px given to the label
        QTest::addColumn<bool>("shrinks");
        QTest::newRow("room to spare") << 1.2 << false;
        QTest::newRow("three quarters") << 0.75 << true;
    }
    void aSmallerFontFitsEveryText()
    {
        QFETCH(double, share);
        QFETCH(bool, shrinks);
        QWidget window;
        QFont font = window.font();
        font.setPixelSize(16);
        window.setFont(font);
        auto* label = new QLabel(kText, &window);
        auto* button = new QPushButton("Подключиться", &window);
        const int textWidth = Advance(*label, kText);
        label->setGeometry(0, 0, static_cast<int>(textWidth * share), 20);
        button->setGeometry(0, 30, static_cast<int>(Advance(*button, button->text()) * share) + 30, 24);
        FitTextsToWidgets(window);
        QCOMPARE(label->text(), QString(kText));
        QVERIFY(label->toolTip().isEmpty());
        QVERIFY(Advance(*label, kText) <= label->contentsRect().width());
        QVERIFY(Advance(*button, button->text()) <= platform::qt::TextRoom(*button));
        QCOMPARE(FontPixels(window.font()) < 16, shrinks);
        QVERIFY(FontPixels(window.font()) >= kSmallestTextPixels);
    }

    // A label too narrow even at the smallest font is shortened, the whole text its tooltip.
    void aLabelTooNarrowIsShortenedLast()
    {
        QWidget window;
        auto* label = new QLabel(kText, &window);
        label->setGeometry(0, 0, 40, 20);
        FitTextsToWidgets(window);
        QCOMPARE(FontPixels(window.font()), kSmallestTextPixels);
        QVERIFY(label->text().endsWith(QChar(0x2026)));
        QCOMPARE(label->toolTip(), QString(kText));
        QVERIFY(Advance(*label, label->text()) <= label->contentsRect().width());
    }
};

QTEST_MAIN(TextFitTest)
#include "text_fit_test.moc"

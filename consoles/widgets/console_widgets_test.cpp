#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QTest>

#include <cmath>

#include <memory>

#include "consoles/widgets/console_widgets.h"

using console::TextItem;

namespace {

QImage Render(QWidget& widget)
{
    widget.ensurePolished();
    return widget.grab().toImage();
}

bool HasColour(const QImage& image, const QColor& colour)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) == colour)
                return true;
    return false;
}

QColor Ref(std::uint32_t value) { return console::FromColorRef(value); }

} // namespace

class ConsoleWidgetsTest : public QObject {
    Q_OBJECT

private slots:
    void colourValuesAreBlueGreenRed()
    {
        QCOMPARE(Ref(0x0000FF), QColor(255, 0, 0));
        QCOMPARE(Ref(0xFF0000), QColor(0, 0, 255));
        QCOMPARE(Ref(0x00FF80), QColor(0x80, 0xFF, 0));
    }

    void fontCellHeightIsTruncatedHundredthsOfMillimetres_data()
    {
        QTest::addColumn<int>("dpi");
        QTest::addColumn<int>("n");
        QTest::addColumn<int>("height");
        QTest::newRow("panel at 96 dpi") << 96 << 670 << 25;
        QTest::newRow("unit key at 96 dpi") << 96 << 280 << 10;
        QTest::newRow("large line at 192 dpi") << 192 << 512 << 38;
        QTest::newRow("station key at 131 dpi") << 131 << 400 << 20;
        QTest::newRow("no 32-bit overflow") << 2000000 << 2540 << 2000000;
    }
    void fontCellHeightIsTruncatedHundredthsOfMillimetres()
    {
        QFETCH(int, dpi);
        QFETCH(int, n);
        QFETCH(int, height);
        QCOMPARE(console::FontCellHeight(dpi, n), height);
    }

    void cellFontIsTheLargestThatFitsItsCell()
    {
        for (int cell : {10, 17, 25, 38}) {
            const QFont font = console::MakeCellFont("Arial", cell);
            QVERIFY(font.bold());
            QVERIFY2(QFontMetrics(font).height() <= cell, qPrintable(QString::number(cell)));
            QFont larger = font;
            larger.setPixelSize(font.pixelSize() + 1);
            QVERIFY(QFontMetrics(larger).height() > cell || font.pixelSize() == cell);
        }
    }

    void displayChannelSelectionWraps()
    {
        CDisplay display;
        QCOMPARE(display.SelectedChannel(), 1);
        display.PrevChannel();
        QCOMPARE(display.SelectedChannel(), 32);
        display.NextChannel();
        QCOMPARE(display.SelectedChannel(), 1);
    }

    void displayDigitsBuildTheChannelOrRestart_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("digit");
        QTest::addColumn<int>("channel");
        QTest::newRow("3 then 2 gives 32") << 3 << 2 << 32;
        QTest::newRow("4 then 0 gives 0") << 4 << 0 << 0;
        QTest::newRow("1 then 7 gives 17") << 1 << 7 << 17;
        QTest::newRow("17 then 2 gives 2") << 17 << 2 << 2;
    }
    void displayDigitsBuildTheChannelOrRestart()
    {
        QFETCH(int, start);
        QFETCH(int, digit);
        QFETCH(int, channel);
        CDisplay display;
        while (display.SelectedChannel() != start)
            display.NextChannel();
        display.EnterChannelDigit(digit);
        QCOMPARE(display.SelectedChannel(), channel);
    }

    void displayLetterChangeClearsHistory()
    {
        CDisplay display;
        display.SetChannelLetter('A');
        display.AddChannelSample(5);
        display.SetChannelLetter('A');
        QCOMPARE(display.History()[0], 5u);
        display.SetChannelLetter('B');
        QCOMPARE(display.History()[0], 0u);
        QCOMPARE(display.ChannelLetter(), 'B');
    }

    void displaySamplesShiftOldestOut()
    {
        CDisplay display;
        for (std::uint32_t i = 1; i <= 9; ++i)
            display.AddChannelSample(i);
        QCOMPARE(display.History()[0], 9u);
        QCOMPARE(display.History()[7], 2u);
    }

    void displayChannelModeClearsOnlyOnEntry()
    {
        CDisplay display;
        display.SetText("A: 5", "second");
        display.SetChannelMode(true);
        QCOMPARE(display.Line2(), QString());
        display.AddChannelSample(0xFF);
        display.SetChannelMode(true); // already on: history stays
        QCOMPARE(display.History()[0], 0xFFu);
        display.SetChannelMode(false);
        QVERIFY(!display.IsChannelMode());
        QCOMPARE(display.Line1(), QString("A: 5"));
        QCOMPARE(display.Line2(), QString());
    }

    void displayTapSelectsTheColumnBelowTheUpperThird()
    {
        CDisplay display;
        display.resize(234, 58);
        display.show();
        const auto g = CDisplay::GeometryFor(234, 58);
        QTest::mouseClick(&display, Qt::LeftButton, {}, QPoint(g.ColumnX(12), 5)); // upper third
        QCOMPARE(display.SelectedChannel(), 1);
        QTest::mouseClick(&display, Qt::LeftButton, {}, QPoint(g.ColumnX(12), 40));
        QCOMPARE(display.SelectedChannel(), 12);
        QTest::mouseClick(&display, Qt::LeftButton, {}, QPoint(0, 40));
        QCOMPARE(display.SelectedChannel(), 1);
        QTest::mouseClick(&display, Qt::LeftButton, {}, QPoint(233, 40));
        QCOMPARE(display.SelectedChannel(), 32);
    }

    // The line font is kept between paints: a narrower panel gets a narrower one that fits,
    // and a wider one its full size back.
    void displayLineFontFollowsTheWidth()
    {
        const QString line(CDisplay::kColumns, QChar('0'));
        CDisplay display;
        display.resize(600, 58);
        const QFont wide = display.TextFont();
        display.resize(150, 58);
        const QFont narrow = display.TextFont();
        QVERIFY(QFontMetrics(narrow).horizontalAdvance(line) <= 150);
        QVERIFY(narrow.pixelSize() < wide.pixelSize());
        display.resize(600, 58);
        QCOMPARE(display.TextFont().pixelSize(), wide.pixelSize());
    }

    void displayBitViewDrawsSetBitsInTheirBand()
    {
        CDisplay display;
        display.resize(234, 81);
        display.SetChannelLetter('A');
        display.SetChannelMode(true);
        display.AddChannelSample(1u << 4); // channel 5 in the newest sample
        const QImage image = Render(display);
        const auto g = CDisplay::GeometryFor(234, 81);
        const int bandMiddle = (81 - 1) - g.band - 3 - g.band / 2;
        QCOMPARE(image.pixelColor(g.ColumnX(5), bandMiddle), QColor(Qt::black));
        QVERIFY(image.pixelColor(g.ColumnX(6), bandMiddle) != QColor(Qt::black));
        QVERIFY(image.pixelColor(g.ColumnX(5), bandMiddle - g.band) != QColor(Qt::black));
    }

    void funcToolPlacesOneTwoOrThreeLines()
    {
        auto ys = [](const CFuncTool& key) {
            QList<int> out;
            for (const TextItem& item : key.TextLayout(60, 100))
                out << item.y;
            return out;
        };
        QCOMPARE(ys(CFuncTool("Ввод", "", "")), QList<int>({50}));
        QCOMPARE(ys(CFuncTool("Ввод", "адреса", "")), QList<int>({50, 70}));
        QCOMPARE(ys(CFuncTool("Включить", "связь с", "МП")), QList<int>({40, 60, 80}));
    }

    void twoFuncSvtShiftedLinesDimUntilShifted()
    {
        CTwoFuncSvt one("9", "TEST", "");
        auto items = one.TextLayout(60, 100);
        QCOMPARE(items.size(), size_t(2));
        QCOMPARE(items[1].y, 90);
        QCOMPARE(items[1].colour, console::kDimCaption);
        CTwoFuncSvt two("7", "DISP", "STATE");
        two.SetShift(true);
        items = two.TextLayout(60, 100);
        QCOMPARE(items[0].y, 30);
        QCOMPARE(items[1].y, 60);
        QCOMPARE(items[2].y, 90);
        QCOMPARE(items[2].colour, console::kWhite);
        QCOMPARE(two.FaceColour(), console::kBlue);
    }

    void captionsShrinkToTheirKeyAndKeepTheirSizeWhereTheyFit()
    {
        // A narrow key: every caption lies inside it, each key kind alike.
        CTwoFuncSvt station("3", "ZONE", "BASIC");
        station.SetShift(true);
        CTwoFuncTool unit("Включить", "связь с МП", "Сброс", "Состояние");
        CFuncSvt plain("SET OUT");
        for (CConsoleKey* key : std::initializer_list<CConsoleKey*>{&station, &unit, &plain}) {
            key->resize(54, 46);
            for (const QRect& r : key->CaptionRects()) {
                QVERIFY2(r.left() >= 0 && r.right() < key->width(), qPrintable(QString::number(r.width())));
            }
        }
        // A wide key: the font is the one the layout asks for.
        CTwoFuncTool wide("7", "", "Сост", "");
        wide.resize(400, 100);
        const auto items = wide.TextLayout(400, 100);
        const QFont asked = console::MakeHandheldFont("Arial", console::HorizontalDpi(&wide), items[0].hundredthsOfMm);
        QCOMPARE(wide.CaptionRects()[0].height(), QFontMetrics(asked).height());
    }

    void dimCaptionsReadOnTheKeyFace()
    {
        // The contrast ratio of the two colours' relative luminance, as readable text needs.
        auto luminance = [](std::uint32_t colour) {
            const QColor c = Ref(colour);
            auto channel = [](int v) {
                const double x = v / 255.0;
                return x <= 0.03928 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
            };
            return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
        };
        const double ratio = (luminance(console::kKeyFace) + 0.05) / (luminance(console::kDimCaption) + 0.05);
        QVERIFY2(ratio >= 4.5, qPrintable(QString::number(ratio)));
    }

    void twoFuncToolSinglePlainLineUsesTheLargerFont()
    {
        CTwoFuncTool single("7", "", "Состояние", "");
        auto items = single.TextLayout(60, 100);
        QCOMPARE(items[0].hundredthsOfMm, 512);
        QCOMPARE(items[0].y, 40);
        QCOMPARE(items[1].y, 90);
        CTwoFuncTool twoLines("Запрос", "версии", "Сброс", "Varnek");
        items = twoLines.TextLayout(60, 100);
        QCOMPARE(items[0].hundredthsOfMm, 280);
        QCOMPARE((QList<int>{items[0].y, items[1].y, items[2].y, items[3].y}), (QList<int>{30, 50, 70, 90}));
        twoLines.SetCaptions("8", "", "Выходы", "");
        items = twoLines.TextLayout(60, 100);
        QCOMPARE(items[1].text, QString("Выходы"));
    }

    void keyFacesAndEdgesPaintTheirColours()
    {
        CTwoFuncTool key("1", "", "Включить", "Лифт");
        key.resize(54, 46);
        key.show();
        QImage image = Render(key);
        QCOMPARE(image.pixelColor(5, 5), Ref(console::kKeyFace));
        QCOMPARE(image.pixelColor(27, 0), Ref(console::kWhite)); // upper edge raised
        QCOMPARE(image.pixelColor(27, 45), Ref(console::kBlack));
        key.SetShift(true);
        QTest::mousePress(&key, Qt::LeftButton, {}, QPoint(27, 23));
        QVERIFY(key.IsPressed());
        image = Render(key);
        QCOMPARE(image.pixelColor(5, 5), Ref(console::kBlue));
        QCOMPARE(image.pixelColor(27, 0), Ref(console::kBlack)); // sunken
        QCOMPARE(image.pixelColor(27, 45), Ref(console::kWhite));
        QTest::mouseRelease(&key, Qt::LeftButton, {}, QPoint(27, 23));
        QVERIFY(!key.IsPressed());
    }

    void clickStillReachesTheDialog()
    {
        CFuncSvt key("MODULE");
        key.resize(54, 46);
        key.show();
        int clicks = 0;
        connect(&key, &QAbstractButton::clicked, [&] { ++clicks; });
        QTest::mouseClick(&key, Qt::LeftButton);
        QCOMPARE(clicks, 1);
    }

    void shiftKeysPaintTheirFaces()
    {
        CShiftSvt svt;
        svt.resize(54, 46);
        const QImage halves = Render(svt);
        QCOMPARE(halves.pixelColor(27, 10), Ref(console::kKeyFace));
        QCOMPARE(halves.pixelColor(27, 35), Ref(console::kBlue));
        CShiftTool tool;
        tool.resize(54, 46);
        const QImage face = Render(tool);
        QCOMPARE(face.pixelColor(5, 5), Ref(console::kBlue));
        QVERIFY(HasColour(face, Ref(console::kBlack)));
    }

    void indicatorShowsOnOrOffColour()
    {
        CIndicator lamp(console::kRed);
        lamp.resize(9, 9);
        QCOMPARE(Render(lamp).pixelColor(4, 4), Ref(console::kLampOff));
        lamp.On();
        QCOMPARE(Render(lamp).pixelColor(4, 4), Ref(console::kRed));
        lamp.Off();
        QCOMPARE(Render(lamp).pixelColor(4, 4), Ref(console::kLampOff));
    }

    void textButtonMarksOnlyPositiveCounts()
    {
        CTextButton button;
        button.resize(80, 24);
        QVERIFY(!HasColour(Render(button), Ref(console::kRed)));
        button.SetCount(-1);
        QVERIFY(!HasColour(Render(button), Ref(console::kRed)));
        button.SetCount(3);
        QVERIFY(HasColour(Render(button), Ref(console::kRed)));
        QCOMPARE(button.Count(), 3);
    }
};

QTEST_MAIN(ConsoleWidgetsTest)
#include "console_widgets_test.moc"

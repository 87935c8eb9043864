// The lift dialog: its list and caption, the voice link's buttons, the auto-start for a
// dispatcher call, the time limit, the close rule and the waiting strip.

#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QScreen>
#include <QProgressBar>
#include <QPushButton>
#include <QFontDatabase>
#include <QtTest>

#include "movix/model/movix_strings.h"
#include "movix/ui/fake_lift_board.h"
#include "movix/ui/lift_dialog.h"

Q_DECLARE_METATYPE(LiftFacts)

namespace {

constexpr int kLift = 7;

LiftFacts Facts(std::initializer_list<int> flags, int format = 0)
{
    LiftFacts facts;
    facts.site = "Дом 7";
    facts.name = "Лифт 1";
    facts.N = 1;
    facts.U = 5;
    facts.S = 3;
    facts.A = 1;
    facts.stateFormat = format;
    for (int f : flags) {
        facts.flags.set(static_cast<std::size_t>(f));
    }
    return facts;
}

QStringList Lines(const CDispLift& dialog)
{
    QStringList lines;
    auto* list = dialog.findChild<QListWidget*>(QStringLiteral("states"));
    for (int i = 0; i < list->count(); ++i) {
        lines << list->item(i)->text();
    }
    return lines;
}

QPushButton* Button(const CDispLift& dialog, const char* name)
{
    return dialog.findChild<QPushButton*>(QString::fromLatin1(name));
}

// Fast timing: a "second" of 150 ms, a limit of 3 of them.
LiftDialogTiming Fast()
{
    LiftDialogTiming timing;
    timing.second = std::chrono::milliseconds(150);
    timing.autoStart = std::chrono::milliseconds(1);
    timing.limit = 3;
    return timing;
}

} // namespace

class LiftDialogTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { movix::RegisterMovixStrings(); }

    void lines_data()
    {
        QTest::addColumn<LiftFacts>("facts");
        QTest::addColumn<QString>("station");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("nothing set") << Facts({}) << QString() << QStringList();
        QTest::newRow("no information and no link, nothing else")
            << Facts({40, 41, 7, 10}) << QString() << QStringList{"flag 40", "flag 41"};
        LiftFacts noVoltage = Facts({4, 7, 24});
        noVoltage.noVoltage = 1;
        QTest::newRow("no voltage, then flags 0-23")
            << noVoltage << QString() << QStringList{"ВП - напряжение в цепи управления", "flag 4", "flag 7"};
        QTest::newRow("format 2: the numbered message only")
            << Facts({7, 10}, 2) << QString("EFO - Аварийный пожарный режим")
            << QStringList{"EFO - Аварийный пожарный режим"};
        QTest::newRow("format 1 without a message") << Facts({7}, 1) << QString() << QStringList();
    }
    void lines()
    {
        QFETCH(LiftFacts, facts);
        QFETCH(QString, station);
        QFETCH(QStringList, lines);
        const auto text = [](int flag) { return "flag " + std::to_string(flag); };
        QStringList got;
        for (const std::string& line : LiftDialogLines(facts, text, station.toStdString())) {
            got << QString::fromStdString(line);
        }
        QCOMPARE(got, lines);
    }

    void caption()
    {
        LiftFacts facts = Facts({});
        QCOMPARE(LiftDialogCaption(facts), QStringLiteral("Дом 7 - Лифт 1 (1:5:3:1)"));
        facts.N = 65536 + 3;
        QCOMPARE(LiftDialogCaption(facts), QStringLiteral("Дом 7 - Лифт 1 (3)"));
    }

    void longCaptionWidensTheDialogAndCentresTheControls()
    {
        CFakeLiftBoard board;
        LiftFacts shortFacts = Facts({});
        board.facts[1] = shortFacts;
        LiftFacts longFacts = Facts({});
        // Wider than the template, narrower than the screen.
        longFacts.site = "Дом 7, подъезд 2, Лесная улица";
        longFacts.name = "Пассажирский лифт 1";
        board.facts[2] = longFacts;
        CDispLift narrow(board, 1, nullptr, Fast());
        CDispLift wide(board, 2, nullptr, Fast());
        QFont bold = QFontDatabase::systemFont(QFontDatabase::TitleFont);
        bold.setBold(true);
        const QString caption = LiftDialogCaption(longFacts);
        QCOMPARE(wide.windowTitle(), caption);
        QVERIFY(wide.width() >= QFontMetrics(bold).horizontalAdvance(caption) + 100);
        QVERIFY(wide.width() > narrow.width());
        QVERIFY(wide.findChild<QLabel*>(QStringLiteral("caption")) == nullptr);
        // The controls keep their sizes, in the middle of the wider dialog.
        QPushButton* off = Button(wide, "ggsOff");
        QCOMPARE(off->width(), Button(narrow, "ggsOff")->width());
        QVERIFY(std::abs(off->geometry().center().x() - wide.width() / 2) <= 2);
    }

    void dialogIsNeverWiderThanTheWorkArea()
    {
        QCOMPARE(LiftDialogWidth(300, 1638, 1280), 1264); // the screen less the frame's borders
        QCOMPARE(LiftDialogWidth(300, 500, 1280), 500);
        QCOMPARE(LiftDialogWidth(300, 200, 1280), 300);
        QCOMPARE(LiftDialogWidth(300, 500, 200), 300); // the controls still fit

        // A site name of 127 characters (what a hand-off carries): the dialog stays within the
        // screen and the whole caption stands in it, wrapped, above the controls.
        CFakeLiftBoard board;
        LiftFacts facts = Facts({});
        QString site;
        while (site.size() < 127)
            site += QStringLiteral("Микрорайон Северный, улица Лесная, дом 7, ");
        facts.site = site.left(127).toStdString();
        board.facts[1] = facts;
        board.facts[2] = Facts({});
        CDispLift dialog(board, 1, nullptr, Fast());
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        QVERIFY2(dialog.width() <= area.width(), qPrintable(QString::number(dialog.width())));
        auto* label = dialog.findChild<QLabel*>(QStringLiteral("caption"));
        QVERIFY(label != nullptr);
        const QString caption = LiftDialogCaption(facts);
        QVERIFY(label->text().count(QLatin1Char('\n')) >= 1);
        QCOMPARE(QString(label->text()).remove(QLatin1Char('\n')).remove(QLatin1Char(' ')),
                 QString(caption).remove(QLatin1Char(' ')));
        QVERIFY(label->geometry().right() < dialog.width());
        for (const QString& line : label->text().split(QLatin1Char('\n')))
            QVERIFY(QFontMetrics(label->font()).horizontalAdvance(line) <= label->width());
        QVERIFY(dialog.findChild<QListWidget*>(QStringLiteral("states"))->geometry().top() >
                label->geometry().bottom());
        QVERIFY(Button(dialog, "ggsOff")->geometry().right() < dialog.width());

        // A caption the title bar shows whole gets no second one.
        CDispLift plain(board, 2, nullptr, Fast());
        QVERIFY(plain.findChild<QLabel*>(QStringLiteral("caption")) == nullptr);
    }

    void autoStartChoice()
    {
        QCOMPARE(AutoStartMode(Facts({})), std::nullopt);
        QCOMPARE(AutoStartMode(Facts({10})), std::optional<GgsMode>(GgsMode::Car));
        QCOMPARE(AutoStartMode(Facts({10, 17})), std::optional<GgsMode>(GgsMode::MachineRoom));
        QCOMPARE(AutoStartMode(Facts({10, 3})), std::optional<GgsMode>(GgsMode::MachineRoom));
        LiftFacts station = Facts({10, 0});
        station.messageCode = 0x1234;
        QCOMPARE(AutoStartMode(station), std::optional<GgsMode>(GgsMode::MachineRoom));
        station.messageCode = 0xFF00; // a numbered message: the car
        QCOMPARE(AutoStartMode(station), std::optional<GgsMode>(GgsMode::Car));
        QCOMPARE(AutoStartMode(Facts({10, 40})), std::nullopt);
    }

    void dispatcherCallStartsTheLinkAndTheLimitEndsIt()
    {
        CFakeLiftBoard board;
        board.facts[kLift] = Facts({10, 17});
        CDispLift dialog(board, kLift, nullptr, Fast());
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Дом 7 - Лифт 1 (1:5:3:1)"));
        QTRY_VERIFY(dialog.LinkOn());
        QCOMPARE(board.calls.front(), std::string("connect 7 room"));
        QVERIFY(!Button(dialog, "ggsCar")->isEnabled());
        QVERIFY(!Button(dialog, "ggsMachineRoom")->isEnabled());
        QVERIFY(Button(dialog, "ggsOff")->isEnabled());
        QCOMPARE(Button(dialog, "ggsOff")->text(), QStringLiteral("Выключить ГГС с МП"));
        QVERIFY(dialog.Strip().IsActive());
        QCOMPARE(board.calls.at(1), std::string("stop 7"));

        // Closing is refused while the link is on.
        dialog.reject();
        QVERIFY(dialog.LinkOn());

        // The limit: link off, the lift's threads back.
        QTRY_VERIFY(!dialog.LinkOn());
        QCOMPARE(board.calls, (std::vector<std::string>{"connect 7 room", "stop 7", "disconnect 7", "start 7"}));
        QCOMPARE(Button(dialog, "ggsOff")->text(), QStringLiteral("Выключить ГГС"));
        QVERIFY(!Button(dialog, "ggsOff")->isEnabled());
        QVERIFY(!dialog.Strip().IsActive());
        QCOMPARE(dialog.findChild<QProgressBar*>(QStringLiteral("ggsSeconds"))->value(), 0);
    }

    void buttonsAndTheLinkUpNotice()
    {
        CFakeLiftBoard board;
        board.facts[kLift] = Facts({7});
        int ended = 0;
        CDispLift dialog(board, kLift, nullptr);
        dialog.onEnded = [&ended] { ++ended; };
        QCOMPARE(Lines(dialog), QStringList{"flag 7"});
        // No dispatcher call: no auto-start on its way.
        QVERIFY(!dialog.AutoStartPending());
        QVERIFY(!dialog.LinkOn());

        Button(dialog, "ggsCar")->click();
        QVERIFY(dialog.LinkOn());
        QCOMPARE(Button(dialog, "ggsOff")->text(), QStringLiteral("Выключить ГГС с лифтом"));
        QVERIFY(dialog.Strip().IsActive());
        dialog.OnGgsConnected();
        QVERIFY(!dialog.Strip().IsActive());
        QVERIFY(dialog.LinkOn()); // the count goes on

        Button(dialog, "ggsOff")->click();
        QVERIFY(!dialog.LinkOn());
        QCOMPARE(ended, 0);
        dialog.reject();
        QCOMPARE(ended, 1);
    }

    void slotAlreadyUpShowsNoStrip()
    {
        CFakeLiftBoard board;
        board.facts[kLift] = Facts({});
        board.voiceUp = true;
        CDispLift dialog(board, kLift, nullptr);
        Button(dialog, "ggsMachineRoom")->click();
        QVERIFY(dialog.LinkOn());
        QVERIFY(!dialog.Strip().IsActive());
        Button(dialog, "ggsOff")->click();
    }

    void withoutALinkTheDialogStaysOff()
    {
        CFakeLiftBoard board;
        board.facts[kLift] = Facts({10});
        board.ggsAnswer = GgsRequest::NoLink;
        CDispLift dialog(board, kLift, nullptr, Fast());
        // The auto-start asks once, and the lift is not held.
        QTRY_VERIFY(!dialog.AutoStartPending());
        QVERIFY(!dialog.LinkOn());
        QCOMPARE(board.calls, std::vector<std::string>{"connect 7 car"});
        QVERIFY(Button(dialog, "ggsCar")->isEnabled());
    }

    void stripBars()
    {
        const std::vector<GgsBar> bars = GgsWaitBars(40);
        std::vector<int> red;
        int covered = 0;
        for (const GgsBar& bar : bars) {
            covered += bar.to - bar.from;
            if (bar.red) {
                red.push_back(bar.to - bar.from);
            }
        }
        QCOMPARE(red, (std::vector<int>{1, 2, 3, 4, 3, 2, 1}));
        QCOMPARE(covered, 36); // x - 35 .. x + 1 without gaps
        QCOMPARE(bars.front().from, 40);

        CGGSWait strip;
        strip.resize(100, 10);
        strip.Start();
        for (int i = 0; i < 62; ++i) {
            strip.Step();
        }
        QCOMPARE(strip.Offset(), 124);
        strip.Step(); // past the width + 24: from the start again
        QCOMPARE(strip.Offset(), 0);
    }
};

QTEST_MAIN(LiftDialogTest)
#include "lift_dialog_test.moc"

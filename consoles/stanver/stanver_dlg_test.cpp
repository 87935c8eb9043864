#include <QApplication>
#include <QDir>
#include <QTest>

#include <memory>

#include "consoles/common/ui/console_layout.h"
#include "consoles/common/ui/testsupport/fake_console_link.h"
#include "consoles/common/ui/testsupport/scripted_console_driver.h"
#include "consoles/stanver/stanver_dlg.h"
#include "core/app/scripted_message_boxes.h"

namespace {

// The station's probe answer: state flag 1 (MECS) is bit 1 of the first data sextet.
std::vector<std::uint8_t> ProbeAnswerSextets(bool mecs, bool refused = false)
{
    return {static_cast<std::uint8_t>(mecs ? 0x02 : 0), 0x04, 0, 0, 0, static_cast<std::uint8_t>(refused ? 0x20 : 0)};
}

std::vector<std::uint8_t> DisplaySextets(const std::string& text33)
{
    std::vector<std::uint8_t> data;
    for (std::size_t g = 0; g < 11; ++g)
        for (std::uint8_t s : PackOctets(text33[3 * g], text33[3 * g + 1], text33[3 * g + 2]))
            data.push_back(s);
    return data;
}

} // namespace

class StanverDlgTest : public QObject {
    Q_OBJECT

    std::unique_ptr<CFakeConsoleLink> link;
    std::unique_ptr<CScriptedMessageBoxes> boxes;
    std::unique_ptr<CStanverDlg> dlg;

    void Connect()
    {
        link->QueueAnswer(kProbeSubCommand, ProbeAnswerSextets(true));
        dlg->OnMessagesQueued();
    }
    void Show(const std::string& text33)
    {
        link->QueueAnswer(kDisplaySubCommand, DisplaySextets(text33), 65);
        dlg->OnMessagesQueued();
    }

private slots:
    void init()
    {
        link = std::make_unique<CFakeConsoleLink>();
        link->m_KeysNeedFlag = true;
        boxes = std::make_unique<CScriptedMessageBoxes>();
        ConsoleTiming timing;
        timing.tickMs = 60000;
        timing.lampMs = 30;
        dlg = std::make_unique<CStanverDlg>(*link, *boxes, timing);
        dlg->show();
    }
    void cleanup() { dlg.reset(); }

    void countsPointsAndGivesUp()
    {
        QCOMPARE(dlg->DisplayText(), QString("ПОДКЛЮЧЕНИЕ"));
        dlg->OnConnectTick();
        dlg->OnConnectTick();
        QCOMPARE(dlg->DisplayText(), QString("ПОДКЛЮЧЕНИЕ\n.."));
        for (int i = 0; i < 11; ++i)
            dlg->OnConnectTick();
        QCOMPARE(boxes->Count(), size_t(0));
        dlg->OnConnectTick();
        QCOMPARE(boxes->Texts(), std::vector<std::string>{"Устройство не отвечает"});
        QCOMPARE(dlg->result(), int(QDialog::Rejected));
    }

    void mecsAnswerConnectsOnce()
    {
        Connect();
        QCOMPARE(dlg->DisplayText(), QString("Подключено\nПротокол MECS"));
        QVERIFY(link->m_Flag);
        link->QueueAnswer(kProbeSubCommand, ProbeAnswerSextets(false));
        dlg->OnMessagesQueued();
        QCOMPARE(boxes->Count(), size_t(0));
        dlg->OnConnectTick(); // ticks do nothing once answered
        QCOMPARE(dlg->DisplayText(), QString("Подключено\nПротокол MECS"));
    }

    void refusedOrWithoutMecsCloses_data()
    {
        QTest::addColumn<bool>("mecs");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<QString>("text");
        QTest::newRow("refused") << true << true << "Устройство не отвечает";
        QTest::newRow("no MECS") << false << false << "Протокол не MECS";
    }
    void refusedOrWithoutMecsCloses()
    {
        QFETCH(bool, mecs);
        QFETCH(bool, refused);
        QFETCH(QString, text);
        link->QueueAnswer(kProbeSubCommand, ProbeAnswerSextets(mecs, refused));
        dlg->OnMessagesQueued();
        QCOMPARE(QString::fromStdString(boxes->Texts().at(0)), text);
        QVERIFY(link->m_Answered);
        QCOMPARE(dlg->result(), int(QDialog::Rejected));
    }

    void displayFramesReplaceTheText()
    {
        const std::string text = std::string("ESC 12 OK \x7F\x1F\x80 xy") + "Floor 3  door op" + "Z";
        Show(text);
        QCOMPARE(dlg->DisplayText(), QString("ПОДКЛЮЧЕНИЕ")); // before MECS
        Connect();
        Show(text);
        QCOMPARE(dlg->DisplayText(), QString("ESC 12 OK \x7F.. xy\nFloor 3  door op"));
        link->QueueAnswer(kDisplaySubCommand, DisplaySextets(text)); // 52 bytes: not a frame
        Show(std::string(33, 'A'));
        QCOMPARE(dlg->DisplayText(), QString(16, 'A') + "\n" + QString(16, 'A'));
    }

    // The window takes every waiting pack in one pass: a loaded machine can hand it the probe
    // answer and the first display frame together. A wait of the test steps still sees the
    // connected text that the frame replaced.
    void testStepsSeeATextThatTheSamePassReplaced()
    {
        CScriptedConsoleDriver script({"wait Подключено|Протокол MECS"});
        script.Driver().Watch(*dlg);
        link->QueueAnswer(kProbeSubCommand, ProbeAnswerSextets(true));
        link->QueueAnswer(kDisplaySubCommand,
                          DisplaySextets(std::string("MODULE 1        ") + "STANVER SIM     " + " "), 65);
        dlg->OnMessagesQueued();
        QCOMPARE(dlg->DisplayText(), QString("MODULE 1        \nSTANVER SIM     "));
        QTRY_COMPARE(script.Record(), std::vector<std::string>{"display Подключено|Протокол MECS"});
    }

    void shiftIsStickyAndCodesFollowIt()
    {
        Connect();
        dlg->PressKey(1005);
        dlg->PressKey(kShiftKeyId);
        dlg->PressKey(1005);
        dlg->PressKey(1001);
        QVERIFY(dlg->IsShifted());
        QVERIFY(static_cast<CTwoFuncSvt&>(dlg->Key(1016)).IsShifted());
        dlg->PressKey(1016);
        dlg->PressKey(kShiftKeyId);
        QVERIFY(!static_cast<CTwoFuncSvt&>(dlg->Key(1016)).IsShifted());
        dlg->PressKey(1016);
        QCOMPARE(link->m_Keys, (std::vector<std::pair<int, int>>{{55, 0}, {88, 0}, {77, 0}, {60, 0}, {62, 0}}));
    }

    void enterAsksBeforeItSends()
    {
        Connect();
        boxes->Script({BoxAnswer::No, BoxAnswer::Yes});
        dlg->PressKey(1017);
        dlg->PressKey(kShiftKeyId);
        dlg->PressKey(1017);
        dlg->PressKey(1017);
        QCOMPARE(boxes->Texts(), (std::vector<std::string>{"Ввести данные ?", "Ввести данные ?"}));
        QCOMPARE(boxes->Shown()[0].icon, BoxIcon::None);
        QCOMPARE(link->m_Keys, (std::vector<std::pair<int, int>>{{127, 0}, {13, 0}}));
    }

    void keysBeforeMecsSendNothing()
    {
        dlg->PressKey(1005);
        QVERIFY(link->m_Keys.empty());
    }

    void lampsFollowPackets()
    {
        dlg->OnPacketReceived();
        QVERIFY(dlg->ReceiveLamp().IsLit());
        QVERIFY(!dlg->SendLamp().IsLit());
        QTRY_VERIFY_WITH_TIMEOUT(!dlg->ReceiveLamp().IsLit(), 2000);
    }

    void okSendsExitAndLostLinkDoesNot()
    {
        Connect();
        dlg->CloseForLostLink();
        QCOMPARE(link->m_Exits, 0);
        QCOMPARE(dlg->result(), int(QDialog::Rejected));
        dlg->OnOK(); // already closing
        QCOMPARE(link->m_Exits, 0);
    }

    void twoLinesOfSixteenFitTheDisplay()
    {
        Connect();
        Show(std::string(33, 'W'));
        const QFontMetrics metrics(dlg->Display().font());
        QVERIFY(dlg->Display().font().fixedPitch() || metrics.horizontalAdvance('W') == metrics.horizontalAdvance('i'));
        QVERIFY(dlg->Display().viewport()->width() >= metrics.horizontalAdvance(QString(16, 'W')));
    }

    void screenshotsPortraitAndLandscape()
    {
        Connect();
        Show(std::string("MODULE 1  F 12  ") + "SET OUT  27 ON  " + " ");
        QDir().mkpath(ZORV_SCREENSHOT_DIR);
        dlg->resize(kPortraitScreen);
        QVERIFY(dlg->grab().save(QString(ZORV_SCREENSHOT_DIR) + "/stanver-portrait.png"));
        dlg->PressKey(kShiftKeyId);
        dlg->resize(kLandscapeScreen);
        QVERIFY(dlg->Key(1017).geometry().bottom() < 240);
        QVERIFY(dlg->grab().save(QString(ZORV_SCREENSHOT_DIR) + "/stanver-landscape.png"));
    }
};

QTEST_MAIN(StanverDlgTest)
#include "stanver_dlg_test.moc"

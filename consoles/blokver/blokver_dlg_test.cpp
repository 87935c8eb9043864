#include <QApplication>
#include <QDir>
#include <QTest>

#include <memory>

#include "consoles/blokver/blokver_dlg.h"
#include "consoles/common/ui/console_layout.h"
#include "consoles/common/ui/testsupport/fake_console_link.h"
#include "consoles/common/ui/testsupport/scripted_console_driver.h"
#include "core/app/scripted_message_boxes.h"

namespace {

std::vector<std::uint8_t> ProbeAnswerSextets(int kind, int flags, bool refused = false)
{
    return {static_cast<std::uint8_t>(kind),
            static_cast<std::uint8_t>(flags),
            0,
            0,
            0,
            static_cast<std::uint8_t>(refused ? 0x20 : 0)};
}

std::vector<std::uint8_t> FrameSextets(std::array<std::uint8_t, 6> b)
{
    std::vector<std::uint8_t> data;
    for (int g = 0; g < 2; ++g)
        for (std::uint8_t s : PackOctets(b[3 * g], b[3 * g + 1], b[3 * g + 2]))
            data.push_back(s);
    return data;
}

QStringList TextsOf(const CConsoleKey& key)
{
    QStringList texts;
    for (const auto& item : key.TextLayout(54, 46))
        texts << item.text;
    return texts;
}

} // namespace

class BlokverDlgTest : public QObject {
    Q_OBJECT

    std::unique_ptr<CFakeConsoleLink> link;
    std::unique_ptr<CScriptedMessageBoxes> boxes;
    std::unique_ptr<CBlokverDlg> dlg;

    void Connect(int kind = 1)
    {
        link->QueueAnswer(kProbeSubCommand, ProbeAnswerSextets(kind, 0x08));
        dlg->OnMessagesQueued();
    }
    void Show(std::array<std::uint8_t, 6> bytes)
    {
        link->QueueAnswer(kDisplaySubCommand, FrameSextets(bytes), 65);
        dlg->OnMessagesQueued();
    }

private slots:
    void init()
    {
        link = std::make_unique<CFakeConsoleLink>();
        boxes = std::make_unique<CScriptedMessageBoxes>();
        ConsoleTiming timing;
        timing.tickMs = 60000; // the tests tick by hand
        timing.sampleMs = 60000;
        timing.lampMs = 30;
        dlg = std::make_unique<CBlokverDlg>(*link, *boxes, timing);
        dlg->show();
    }
    void cleanup() { dlg.reset(); }

    void opensConnectingWithTheTargetAsCaption()
    {
        QCOMPARE(dlg->windowTitle(), QString("5:3:2:7"));
        QCOMPARE(dlg->Display().Line1(), QString("ПОДКЛЮЧЕНИЕ"));
        QCOMPARE(dlg->Display().Line2(), QString());
    }

    void givesUpOnTheFourteenthTick()
    {
        for (int tick = 1; tick <= 13; ++tick) {
            dlg->OnConnectTick();
            QCOMPARE(dlg->Display().Line2(), QString(tick, '.'));
        }
        QVERIFY(dlg->isVisible());
        dlg->OnConnectTick();
        QCOMPARE(boxes->Texts(), std::vector<std::string>{"Устройство не отвечает"});
        QCOMPARE(boxes->Shown()[0].icon, BoxIcon::Error);
        QCOMPARE(dlg->result(), int(QDialog::Rejected));
        QVERIFY(!dlg->isVisible());
        QCOMPARE(link->m_Exits, 0);
    }

    void rmemAnswerConnectsAndRelabelsKindSixteen()
    {
        Connect(16);
        QVERIFY(link->m_Answered);
        QVERIFY(link->m_Flag);
        QCOMPARE(link->m_Wakes, 1);
        QCOMPARE(dlg->Display().Line1(), QString("Подключено"));
        QCOMPARE(dlg->Display().Line2(), QString("Протокол RMEM"));
        QVERIFY(!dlg->IsConnectTimerActive());
        QCOMPARE(dlg->UnitKind(), 16);
        QVERIFY(TextsOf(dlg->Key(1006)).contains("Выходы"));
        QVERIFY(TextsOf(dlg->Key(1009)).contains("DZ"));
        QVERIFY(TextsOf(dlg->Key(1005)).contains("Состояние"));
        // A second answer changes nothing.
        link->QueueAnswer(kProbeSubCommand, ProbeAnswerSextets(1, 0));
        dlg->OnMessagesQueued();
        QCOMPARE(boxes->Count(), size_t(0));
        QCOMPARE(link->m_Wakes, 1);
    }

    void refusedOrPlainAnswersClose_data()
    {
        QTest::addColumn<int>("flags");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<QString>("text");
        QTest::newRow("refused") << 0x08 << true << "Устройство не отвечает";
        QTest::newRow("no RMEM") << 0x04 << false << "Протокол не RMEM";
    }
    void refusedOrPlainAnswersClose()
    {
        QFETCH(int, flags);
        QFETCH(bool, refused);
        QFETCH(QString, text);
        link->QueueAnswer(kProbeSubCommand, ProbeAnswerSextets(1, flags, refused));
        dlg->OnMessagesQueued();
        QCOMPARE(QString::fromStdString(boxes->Texts().at(0)), text);
        QVERIFY(link->m_Answered);
        QVERIFY(!link->m_Flag);
        QCOMPARE(dlg->result(), int(QDialog::Rejected));
    }

    void displayFramesNeedRmemAndLengthEighteen()
    {
        Show({'A', 5, 0, 0, 0, 0});
        QCOMPARE(dlg->Display().Line1(), QString("ПОДКЛЮЧЕНИЕ"));
        Connect();
        link->QueueAnswer(kDisplaySubCommand, FrameSextets({'A', 5, 0, 0, 0, 0})); // 16 bytes
        dlg->OnMessagesQueued();
        QCOMPARE(dlg->Display().Line1(), QString("Подключено"));
        Show({'L', 9, 7, 1, 2, 0});
        QCOMPARE(dlg->Display().Line1(), QString("L: 4"));
        QCOMPARE(dlg->Display().Line2(), QString("   3 1 2"));
    }

    void channelFramesSwitchTheBitViewAndSampleIt()
    {
        Connect();
        Show({0xC1, 0x05, 0, 0, 0, 0});
        QVERIFY(dlg->Display().IsChannelMode());
        QCOMPARE(dlg->Display().ChannelLetter(), 'A');
        dlg->OnSampleTick();
        dlg->OnSampleTick();
        QCOMPARE(dlg->Display().History()[0], 5u);
        QCOMPARE(dlg->Display().History()[1], 5u);
        Show({'A', 7, 0, 0, 0, 0});
        QVERIFY(!dlg->Display().IsChannelMode());
        QCOMPARE(dlg->Display().Line1(), QString("A: 7"));
    }

    void shiftedKeysSendTheirPairAndEndShift()
    {
        Connect();
        dlg->PressKey(1005);
        dlg->PressKey(kShiftKeyId);
        QVERIFY(dlg->IsShifted());
        QVERIFY(static_cast<CTwoFuncTool&>(dlg->Key(1005)).IsShifted());
        dlg->PressKey(1005);
        QVERIFY(!dlg->IsShifted());
        QVERIFY(!static_cast<CTwoFuncTool&>(dlg->Key(1005)).IsShifted());
        dlg->PressKey(kShiftKeyId);
        dlg->PressKey(1003); // no shifted face: nothing sent
        QVERIFY(!dlg->IsShifted());
        QCOMPARE(link->m_Keys, (std::vector<std::pair<int, int>>{{7, 240}, {248, 248}}));
    }

    void questionKeysSendOnlyAfterYes()
    {
        Connect();
        boxes->Script({BoxAnswer::No, BoxAnswer::Yes});
        dlg->PressKey(kShiftKeyId);
        dlg->PressKey(1011);
        QVERIFY(!dlg->IsShifted());
        QVERIFY(link->m_Keys.empty());
        dlg->PressKey(kShiftKeyId);
        dlg->PressKey(1011);
        QCOMPARE(boxes->Texts(), (std::vector<std::string>{"Включить лифт ?", "Включить лифт ?"}));
        QCOMPARE(link->m_Keys, (std::vector<std::pair<int, int>>{{202, 248}}));
    }

    void channelModeDigitsSelectWithoutSending()
    {
        Connect();
        Show({0xC1, 0, 0, 0, 0, 0});
        dlg->PressKey(1005);
        QCOMPARE(dlg->Display().SelectedChannel(), 17);
        dlg->PressKey(1012);
        QCOMPARE(dlg->Display().SelectedChannel(), 2);
        dlg->PressKey(1016);
        QCOMPARE(dlg->Display().SelectedChannel(), 1);
        QVERIFY(link->m_Keys.empty());
        dlg->PressKey(1001);
        dlg->PressKey(1002);
        dlg->PressKey(1003);
        QCOMPARE(link->m_Keys, (std::vector<std::pair<int, int>>{{255, 240}, {124, 124}, {241, 240}}));
    }

    void keysBeforeTheAnswerAreDropped()
    {
        QTest::mouseClick(&dlg->Key(1005), Qt::LeftButton);
        QVERIFY(link->m_Keys.empty());
        Connect();
        QTest::mouseClick(&dlg->Key(1005), Qt::LeftButton);
        QCOMPARE(link->m_Keys.size(), size_t(1));
    }

    void lampsStayLitAfterTheLastPacket()
    {
        dlg->OnPacketSent();
        dlg->OnPacketReceived();
        QVERIFY(dlg->SendLamp().IsLit());
        QVERIFY(dlg->ReceiveLamp().IsLit());
        QTRY_VERIFY_WITH_TIMEOUT(!dlg->SendLamp().IsLit() && !dlg->ReceiveLamp().IsLit(), 2000);
    }

    void okSendsTheExitMessageAndCloses()
    {
        Connect();
        dlg->OnOK();
        QCOMPARE(link->m_Exits, 1);
        QCOMPARE(dlg->result(), int(QDialog::Accepted));
    }

    void layoutFollowsTheScreensShape()
    {
        dlg->resize(kPortraitScreen);
        const QRect portraitPanel = dlg->Display().geometry();
        QVERIFY(portraitPanel.width() > 200);
        QVERIFY(dlg->Key(1017).geometry().bottom() < 320);
        dlg->resize(kLandscapeScreen);
        QVERIFY(dlg->Display().geometry().bottom() < dlg->Key(1001).geometry().top());
        QVERIFY(dlg->Key(1001).geometry().width() > dlg->Key(1001).geometry().height());
        QVERIFY(dlg->Key(1017).geometry().right() < 320);
        QVERIFY(dlg->Key(1017).geometry().bottom() < 240);
    }

    // The window takes every waiting pack in one pass: a loaded machine can hand it the probe
    // answer and the first display frame together. A wait of the test steps still sees the
    // connected text that the frame replaced.
    void testStepsSeeATextThatTheSamePassReplaced()
    {
        CScriptedConsoleDriver script({"wait Подключено|Протокол RMEM"});
        script.Driver().Watch(*dlg);
        link->QueueAnswer(kProbeSubCommand, ProbeAnswerSextets(1, 0x08));
        link->QueueAnswer(kDisplaySubCommand, FrameSextets({'V', 1, 2, 3, 0, 0}), 65);
        dlg->OnMessagesQueued();
        QCOMPARE(dlg->Display().Line1(), QString("V: 1 2 3"));
        QTRY_COMPARE(script.Record(), std::vector<std::string>{"display Подключено|Протокол RMEM"});
    }

    void screenshotsPortraitAndLandscape()
    {
        Connect(16);
        Show({'W', 40, 'E', 9, 0, 0});
        QDir().mkpath(ZORV_SCREENSHOT_DIR);
        dlg->resize(kPortraitScreen);
        QVERIFY(dlg->grab().save(QString(ZORV_SCREENSHOT_DIR) + "/blokver-portrait.png"));
        dlg->PressKey(kShiftKeyId);
        for (std::uint8_t low : {0x01, 0x03, 0x07, 0x05, 0x04, 0x0C, 0x1C, 0x18}) {
            Show({0xC1, low, 0x40, 0, 0x80, 0});
            dlg->OnSampleTick();
        }
        dlg->resize(kLandscapeScreen);
        QVERIFY(dlg->grab().save(QString(ZORV_SCREENSHOT_DIR) + "/blokver-landscape.png"));
    }
};

QTEST_MAIN(BlokverDlgTest)
#include "blokver_dlg_test.moc"

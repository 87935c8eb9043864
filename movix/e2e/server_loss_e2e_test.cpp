// End to end: the running monitor against the stand-in line server on loopback (ephemeral
// port) when the server refuses a voice link and when it goes away: the dialog's buttons say
// why nothing happened and leave the lift watched, the shafts show that nothing is known of
// their lifts while the side is down, and a later start that reconnects brings them back.
// Boxes are recorded, never shown.

#include "core/app/scripted_message_boxes.h"
#include "movix/model/movix_strings.h"
#include "movix/model/scenario.h"
#include "movix/ui/lift_dialog.h"
#include "movix/ui/lift_look.h"
#include "movix/ui/movix_app.h"
#include "movix/ui/movix_view.h"
#include "movix/ui/main_frame.h"
#include "peers/stand_in_server.h"
#include "platform/error_text.h"
#include "platform/testsupport/test_dir.h"

#include <QPushButton>
#include <QtTest>

#include <filesystem>
#include <fstream>
#include <memory>

namespace fs = std::filesystem;

namespace {

constexpr int kNoInformationCar = 5139;

QPushButton* Button(QWidget& dialog, const char* name) { return dialog.findChild<QPushButton*>(name); }

} // namespace

class ServerLossEndToEnd : public QObject {
    Q_OBJECT

private:
    fs::path m_Dir;
    std::unique_ptr<peers::StandInServer> m_Line;
    CScriptedMessageBoxes m_Boxes;
    std::unique_ptr<CMovixApp> m_App;

    LiftLook Lift(int column = 0) const { return m_App->Board().Look(column); }

    // One poll cycle of the lift now, its own threads held meanwhile.
    void PollNow(int liftId)
    {
        m_App->Board().StopLift(liftId);
        m_App->Engine().Lifts().FindById(liftId)->PollOnce();
        m_App->Board().StartLift(liftId);
    }

    void StartLine(std::uint16_t port)
    {
        peers::StandInOptions options;
        options.port = port;
        m_Line = std::make_unique<peers::StandInServer>(options);
        std::string reason;
        QVERIFY2(m_Line->Start(&reason) == S_OK, reason.c_str());
    }

    // What a later start does: its lift into the record, for the monitor's next tick.
    void HandOver(int address)
    {
        InstanceHandOff later((m_Dir / "runtime").string());
        std::string reason;
        QVERIFY2(later.Open(reason), reason.c_str());
        QVERIFY(!later.BecomeMonitor());
        LiftSettings lift;
        lift.subnet = 1;
        lift.module = 5;
        lift.slot = 3;
        lift.address = address;
        QVERIFY(later.Hand(lift, std::chrono::seconds(5)));
    }

private slots:
    void init()
    {
        movix::RegisterMovixStrings();
        m_Dir = platform::testing::UniqueTempDir("movix server loss ");
        fs::create_directories(m_Dir / "runtime");
        fs::permissions(m_Dir / "runtime", fs::perms::owner_all);
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((m_Dir / "config").string()));
        StartLine(0);
        qputenv("ZORV_COMM_PORT", QByteArray::number(m_Line->Port()));
        qputenv("ZORV_MNGPRO_PORT", "1");
        m_Boxes.Clear();
        MovixOptions options;
        options.boxes = &m_Boxes;
        options.handOffFolder = (m_Dir / "runtime").string();
        // A stand-in for the permission runs: it logs its switches, answers the read script
        // with three floors' rows and fails the write script.
        options.scenaraProgram = m_Dir / "Scenara";
        options.permissionFolder = m_Dir;
        options.askPassword = [](QWidget*) { return std::optional<std::string>("k1"); };
        {
            std::ofstream script(options.scenaraProgram);
            script << "#!/bin/sh\necho \"$@\" >> calls.txt\n"
                      "[ \"$7\" = -iPutAskCmd.Scr ] && exit 1\n"
                      "printf 'at CUDE CUDE    00>0110   000012\\r\\nat CUDE CUDE    01>1000   000034\\r\\n"
                      "at CUDE CUDE    02>1110   000056\\r\\n' > GetAskCmd.Out\n";
        }
        fs::permissions(options.scenaraProgram, fs::perms::owner_all);
        m_App = std::make_unique<CMovixApp>(options);
        const std::vector<std::string> args = {"Movix", "-n1", "-u5", "-s3", "-a1", "-iЛифт 1", "-x", "-pk1"};
        QCOMPARE(m_App->Start(args), std::nullopt);
        QVERIFY(QTest::qWaitForWindowExposed(m_App->Frame()));
    }
    void cleanup()
    {
        m_App.reset();
        m_Line.reset();
        fs::remove_all(m_Dir);
    }

    // ConnectGGS answered E_FAIL: no stripes, no held lift, a box with the server's answer.
    void refusedVoiceLinkLeavesTheLinkOffAndTheLiftWatched()
    {
        peers::CallFault refuse;
        refuse.method = server_link::Method::ConnectGGS;
        refuse.count = -1;
        refuse.code = E_FAIL;
        m_Line->AddCallFault(refuse);
        const int liftId = Lift().id;
        CDispLift dialog(m_App->Board(), liftId, nullptr);
        Button(dialog, "ggsCar")->click();
        QVERIFY(!dialog.LinkOn());
        QVERIFY(!dialog.Strip().IsActive());
        QVERIFY(Button(dialog, "ggsCar")->isEnabled());
        QCOMPARE(m_Boxes.Count(), std::size_t(1));
        const std::string text = m_Boxes.Texts()[0];
        QCOMPARE(text,
                 "-2147467259 (0x80004005) - " + platform::ErrorText(E_FAIL) + ". " +
                     movix::LoadString(movix::str::kGgsRefused));
        // Still watched: its poll reaches the line again.
        const std::size_t before = m_Line->Record().Calls(server_link::Method::SendPack).size();
        PollNow(liftId);
        QVERIFY(m_Line->Record().Calls(server_link::Method::SendPack).size() > before);
    }

    // The line goes away: every shaft shows that nothing is known, the voice-link button says
    // why it does nothing (also with the server back), and a later start that reconnects
    // brings the shafts back.
    void lostServerShowsUnknownLiftsUntilALaterStartReconnects()
    {
        HandOver(2);
        QTRY_COMPARE(m_App->Board().LiftCount(), 2);
        QCOMPARE(look::CarIconId(Lift(0)), 5130);
        QVERIFY(!Lift(1).flags.test(kFlagNoInformation));

        const std::uint16_t port = m_Line->Port();
        m_Line->Stop();
        m_Line.reset();
        // The next poll finds the server gone: one box, the side dropped.
        PollNow(Lift(0).id);
        QTRY_COMPARE(m_Boxes.Count(), std::size_t(1));
        for (int column = 0; column < 2; ++column) {
            QVERIFY(Lift(column).flags.test(kFlagNoInformation));
            QCOMPARE(look::CarIconId(Lift(column)), kNoInformationCar);
        }
        const std::optional<LiftFacts> facts = m_App->Board().Facts(Lift(1).id);
        QVERIFY(facts.has_value() && facts->flags.test(kFlagNoInformation));

        // The server back on its port: the monitor stays off until a later start.
        StartLine(port);
        m_Boxes.Clear();
        {
            CDispLift dialog(m_App->Board(), Lift(0).id, nullptr);
            Button(dialog, "ggsCar")->click();
            QVERIFY(!dialog.LinkOn());
            QVERIFY(!dialog.Strip().IsActive());
        }
        QCOMPARE(m_Boxes.Texts(), std::vector<std::string>{movix::LoadString(movix::str::kGgsNoServer)});
        QVERIFY(m_Line->Record().Calls(server_link::Method::ConnectGGS).empty());
        QCOMPARE(look::CarIconId(Lift(0)), kNoInformationCar);

        HandOver(3);
        QTRY_COMPARE(m_App->Board().LiftCount(), 3);
        for (int column = 0; column < 3; ++column) {
            QVERIFY(!Lift(column).flags.test(kFlagNoInformation));
            QCOMPARE(look::CarIconId(Lift(column)), 5130);
        }
    }

    // A permission write that fails once the server is gone shows the monitor's one box and
    // the station's last confirmed marks; the station is not asked again, so no run of the
    // permission program comes after it with a box of its own.
    void failedPermissionWriteWithTheServerGoneAsksNothingMore()
    {
        const int liftId = Lift().id;
        CLift* lift = m_App->Engine().Lifts().FindById(liftId);
        QVERIFY(lift != nullptr);
        const auto floors = ParseScenarioLine("0 1:5:3:1:5 02 06 00 00");
        QVERIFY(floors.has_value());
        QVERIFY(m_App->Engine().Lifts().Inbound().Push(floors->frame));
        QTRY_COMPARE(Lift().floors, 3);
        CMovixView& view = m_App->Frame()->View();
        view.permissionCommand(liftId, kCmdRequestPermissions);
        QCOMPARE(Lift().orders, ~1u);
        lift->SetSelectedFloor(2);
        view.permissionCommand(liftId, kCmdToggleOrders);
        QCOMPARE(Lift().orders, ~3u);

        m_Line->Stop();
        m_Line.reset();
        PollNow(liftId);
        QTRY_COMPARE(m_Boxes.Count(), std::size_t(1));
        QVERIFY(Lift().flags.test(kFlagNoInformation));
        m_Boxes.Clear();
        view.permissionCommand(liftId, kCmdWritePermissions);
        const std::vector<std::string> boxes = m_Boxes.Texts();
        QCOMPARE(boxes.size(), std::size_t(1));
        QVERIFY2(boxes[0].rfind(movix::LoadString(movix::str::kRunError), 0) == 0, boxes[0].c_str());
        QCOMPARE(Lift().orders, ~1u);
        std::ifstream in(m_Dir / "calls.txt");
        std::vector<std::string> calls;
        for (std::string line; std::getline(in, line);)
            calls.push_back(line.substr(0, line.find(" -o")));
        QCOMPARE(calls,
                 (std::vector<std::string>{"-h -n1 -u5 -s3 -a1 -r0 -iGetAskCmd.Scr",
                                           "-h -n1 -u5 -s3 -a1 -r0 -iPutAskCmd.Scr"}));
    }
};

QTEST_MAIN(ServerLossEndToEnd)
#include "server_loss_e2e_test.moc"

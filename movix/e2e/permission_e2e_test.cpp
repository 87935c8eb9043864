// End to end: Movix's permission runner starts the real Scenara, which walks the permission
// editor of the stand-in line server's simulated control station on loopback (ephemeral
// port). Each test has a folder of its own whose name holds a blank; Scenara is copied there
// (its log lies beside it). Boxes are recorded, never shown; processes are stopped by pid.

#include "core/app/scripted_message_boxes.h"
#include "movix/model/floor_permissions.h"
#include "movix/model/lift.h"
#include "movix/model/movix_engine.h"
#include "movix/model/movix_strings.h"
#include "movix/model/testsupport/movix_test_support.h"
#include "peers/testsupport/e2e_support.h"
#include "permission_station.h"
#include "platform/codepage.h"
#include "movix/model/testsupport/lift_steps.h"
#include "platform/testsupport/test_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using namespace e2e;
using namespace permission_e2e;
using namespace permissions;

const std::string kGetScript = GetScriptText(2);

constexpr char kStation[] = "station channel=1 module=5 slot=3 address=2";
constexpr char kPassword[] = "k1-Secret";

class PermissionEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_Dir = m_Temp.Path();
        fs::copy_file(SCENARA_PROGRAM, m_Dir / "Scenara");
        WriteText(m_Dir / "GetAskCmd.Scr", kGetScript);
        WriteText(m_Dir / "PutAskCmd.Scr", kPutScriptText);
        // What the child inherits.
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::setenv("ZORV_TEST_BOX_RECORD", (m_Dir / "scenara-boxes.txt").c_str(), 1);
        ::setenv("ZORV_TIME_SCALE", "5", 1);
        ::setenv("ZORV_TEST_HOOKS", "1", 1);
        ::setenv("ZORV_COMM_PORT", "1", 1); // nothing listens there until a server starts
        m_Lift = m_Engine.AddLift(movix_test::Settings(1, 5, 3, 2));
        movix_test::LiftSteps::ProcessFrame(
            *m_Lift, movix_test::ReportFrame(1, movix_test::Reply26(5, {0x02, 0x04}, m_Lift->m_Number)));
        ASSERT_EQ(m_Lift->Snapshot().car.floorCount, 2);
    }

    void TearDown() override { m_Server.Stop(); }

    bool StartServer(const std::string& scenario) { return m_Server.Start(m_Dir, scenario); }
    std::string StationRows() { return m_Server.Rows(); }

    FloorPermissionRunner Runner(std::optional<std::string> typed = kPassword)
    {
        PermissionUi ui;
        ui.boxes = &m_Boxes;
        ui.askPassword = [typed] { return typed; };
        return FloorPermissionRunner(m_Dir / "Scenara", "", kPassword, ui, m_Dir);
    }

    std::string ScenaraLog()
    {
        std::string text;
        for (const std::string& line : ReadLinesOf(m_Dir / "Scenara.Log"))
            text += platform::Cp1251ToUtf8(line).text + "\n";
        return text;
    }

    const platform::testing::ScopedTempDir m_Temp{"movix_perm_"};
    fs::path m_Dir;
    StationServer m_Server;
    movix_test::RecordingSink m_Sink;
    MovixEngine m_Engine{m_Sink};
    CLift* m_Lift = nullptr;
    CScriptedMessageBoxes m_Boxes;
};

TEST_F(PermissionEndToEnd, ReadsTogglesAndWritesBackTheStationsPermissions)
{
    ASSERT_TRUE(StartServer(std::string(kStation) + " rows=\"0110 000012;1001 000034\"\n"));
    FloorPermissionRunner runner = Runner();
    ASSERT_TRUE(runner.Request(*m_Lift)) << ScenaraLog();
    const CFloorFlags read = m_Lift->GetFloorFlags();
    EXPECT_EQ(read.m_Orders, ~1u);
    EXPECT_EQ(read.m_CallsUp, ~2u);
    EXPECT_EQ(read.m_CallsDown, ~2u);
    EXPECT_EQ(read.m_RowTails[0], "0110   000012");
    EXPECT_EQ(read.m_RowTails[1], "1001   000034");

    // Orders of the lowest floor permitted, calls down from the next one permitted.
    m_Lift->SetSelectedFloor(1);
    ASSERT_TRUE(runner.Toggle(*m_Lift, PermissionToggle::Orders));
    m_Lift->SetSelectedFloor(2);
    ASSERT_TRUE(runner.Toggle(*m_Lift, PermissionToggle::CallsDown));
    ASSERT_TRUE(runner.Write(*m_Lift)) << ScenaraLog();
    EXPECT_TRUE(m_Boxes.Texts().empty());
    EXPECT_EQ(StationRows(), "1110   000012;1010   000034");
    // The password went nowhere near the child.
    EXPECT_EQ(ScenaraLog().find(kPassword), std::string::npos);
    EXPECT_NE(ScenaraLog().find(" -h -n1 -u5 -s3 -a2 -r0 -iPutAskCmd.Scr -oPutAskCmd.Out -c"), std::string::npos);
}

TEST_F(PermissionEndToEnd, ScenaraFailuresShowTheCommandLineAndChangeNothing)
{
    struct Case {
        const char* name;
        std::string scenario; // empty: no server
    };
    const Case cases[] = {
        {"no server", ""},
        {"station silent on identification", std::string(kStation) + " identify=no floors=2\n"},
        {"station without the permission editor", std::string(kStation) + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        m_Boxes.Clear();
        ::setenv("ZORV_COMM_PORT", "1", 1);
        if (!c.scenario.empty()) {
            ASSERT_TRUE(StartServer(c.scenario));
        }
        FloorPermissionRunner runner = Runner();
        EXPECT_FALSE(runner.Request(*m_Lift));
        const std::string line =
            (m_Dir / "Scenara").string() + " -h -n1 -u5 -s3 -a2 -r0 -iGetAskCmd.Scr -oGetAskCmd.Out -c";
        EXPECT_EQ(m_Boxes.Texts(), std::vector<std::string>{movix::LoadString(movix::str::kRunError) + line});
        EXPECT_EQ(m_Lift->GetFloorFlags(), CFloorFlags{});
    }
}

TEST_F(PermissionEndToEnd, StationTextThatWouldSteerTheScriptIsNotWritten)
{
    ASSERT_TRUE(StartServer(std::string(kStation) + " rows=\"0110 {x.Scr};1001 000034\"\n"));
    FloorPermissionRunner runner = Runner();
    ASSERT_TRUE(runner.Request(*m_Lift)) << ScenaraLog();
    EXPECT_EQ(m_Lift->GetFloorFlags().m_RowTails[0], "0110  {x.Scr}");
    EXPECT_FALSE(runner.Write(*m_Lift));
    EXPECT_EQ(m_Boxes.Texts(), std::vector<std::string>{movix::LoadString(movix::str::kPermissionFileError)});
    EXPECT_FALSE(fs::exists(m_Dir / "pf_32.Scr"));
    EXPECT_EQ(StationRows(), "0110  {x.Scr};1001   000034");
}

TEST_F(PermissionEndToEnd, WrongPasswordSendsNothing)
{
    ASSERT_TRUE(StartServer(std::string(kStation) + " rows=\"0110 000012;1001 000034\"\n"));
    FloorPermissionRunner runner = Runner("k1-secret");
    ASSERT_TRUE(runner.Request(*m_Lift)) << ScenaraLog();
    m_Lift->SetSelectedFloor(1);
    ASSERT_TRUE(runner.Toggle(*m_Lift, PermissionToggle::Orders));
    EXPECT_FALSE(runner.Write(*m_Lift));
    EXPECT_EQ(m_Boxes.Texts(), std::vector<std::string>{movix::LoadString(movix::str::kBadPassword)});
    EXPECT_TRUE(fs::exists(m_Dir / "pf_32.Scr"));
    EXPECT_EQ(StationRows(), "0110   000012;1001   000034");
}

} // namespace

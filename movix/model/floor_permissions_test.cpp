#include "movix/model/floor_permissions.h"
#include "movix/model/testsupport/lift_steps.h"

#include "core/app/scripted_message_boxes.h"
#include "movix/model/lift.h"
#include "movix/model/movix_strings.h"
#include "movix/model/testsupport/movix_test_support.h"
#include "platform/testsupport/target_kinds.h"
#include "platform/testsupport/test_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace permissions;
namespace fs = std::filesystem;

namespace {

// "at CUDE CUDE    NN>oudz vvvvvvvv", the row the station shows for a floor.
std::string Row(int floor, const std::string& flags, const std::string& value, char mark = '>')
{
    char nn[16];
    std::snprintf(nn, sizeof nn, "%02d", floor);
    return "at CUDE CUDE    " + std::string(nn) + mark + flags + " " + value;
}

CFloorFlags Read(const std::string& text, int* taken = nullptr)
{
    CFloorFlags flags;
    std::istringstream in(text);
    const int n = ReadPermissionAnswers(in, flags);
    if (taken != nullptr)
        *taken = n;
    return flags;
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

TEST(FloorPermissionRead, RowsSetMasksTailsAndKeys)
{
    int taken = 0;
    const CFloorFlags flags =
        Read(Row(0, "0110", "  000012") + "\r\n" + Row(5, "1X 0", "00123456") + "\r\n" + "MECS  STATION\r\n", &taken);
    EXPECT_EQ(taken, 2);
    EXPECT_EQ(flags.m_Orders, ~0u & ~1u);
    EXPECT_EQ(flags.m_CallsUp, ~0u); // 'X' and ' ' both permit
    EXPECT_EQ(flags.m_CallsDown, ~0u);
    EXPECT_EQ(flags.m_RowTails[0], "0110   000012");
    EXPECT_EQ(flags.m_RowKeys[0], "0110000012");
    EXPECT_EQ(flags.m_RowTails[5], "1X 0 00123456");
    EXPECT_EQ(flags.m_RowKeys[5], "1X000123456");
    EXPECT_TRUE(flags.m_RowTails[1].empty());
}

TEST(FloorPermissionRead, LinesThatChangeNothing)
{
    struct Case {
        const char* name;
        std::string text;
    };
    const std::string ok = Row(3, "0000", "00000001");
    const Case cases[] = {
        {"no permission rows", "MECS  STATION   P - PERMISSIONS \r\n"},
        {"floor index 40", Row(40, "0000", "00000001") + "\n"},
        {"no floor digits", "at CUDE CUDE    ab>0000 00000001\n"},
        {"shorter than 22", "at CUDE CUDE    03>00\n"},
        {"last line without a line end", ok},
        {"after a line of 100 characters", std::string(100, 'x') + "\n" + ok + "\n"},
        {"empty file", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int taken = -1;
        EXPECT_EQ(Read(c.text, &taken), CFloorFlags{});
        EXPECT_EQ(taken, 0);
    }
}

TEST(FloorPermissionRead, HeadInAnyCaseAndOnlyItsBit)
{
    CFloorFlags flags;
    flags.m_Orders = 0;
    std::istringstream in("AT cude Cude    05 1000 00000001\n" + std::string(99, 'y') + "\n" +
                          "at CUDE CUDEx   07>0000 00000001\n");
    EXPECT_EQ(ReadPermissionAnswers(in, flags), 2);
    EXPECT_EQ(flags.m_Orders, 1u << 5);
    EXPECT_EQ(flags.m_CallsUp, ~(1u << 5 | 1u << 7));
}

TEST(FloorPermissionRead, FloorIndexColumns)
{
    EXPECT_EQ(AnswerFloorIndex("at CUDE CUDE    07>"), 7);
    EXPECT_EQ(AnswerFloorIndex("at CUDE CUDE     7>"), 7);
    EXPECT_EQ(AnswerFloorIndex("at CUDE CUDE    31"), 31);
    EXPECT_EQ(AnswerFloorIndex("at CUDE CUDE    >"), -1);
    EXPECT_EQ(AnswerFloorIndex("at CUDE CUDE    99999999999999999999"), -1);
}

CFloorFlags Requested(int floors)
{
    std::string text;
    for (int f = 0; f < floors; ++f)
        text += Row(f, "1110", "  00001" + std::to_string(f % 10)) + "\r\n";
    return Read(text);
}

TEST(FloorPermissionScript, ThreeFloorsByteForByte)
{
    CFloorFlags flags = Requested(3);
    flags.m_Orders &= ~(1u << 1);
    flags.m_CallsUp &= ~(1u << 1);
    flags.m_CallsDown &= ~(1u << 1);
    const auto script = PermissionScript(flags, 3);
    ASSERT_TRUE(script.has_value());
    EXPECT_EQ(*script,
              "1110;10\t{{at CUDE CUDE ???00 1110?????????}}\n"
              "000010;10\t{{at CUDE CUDE ???00 ?????  000010}}\n"
              "\\r>;10\t{{at CUDE CUDE ???01>?????????????}}\n"
              "0001;10\t{{at CUDE CUDE ???01 0001?????????}}\n"
              "000011;10\t{{at CUDE CUDE ???01 ?????  000011}}\n"
              "\\r>;10\t{{at CUDE CUDE ???02>?????????????}}\n"
              "1110;10\t{{at CUDE CUDE ???02 1110?????????}}\n"
              "000012;10\t{{at CUDE CUDE ???02 ?????  000012}}\n"
              "\\r;10\t{{at CUDE CUDE ???02>?????????????}}\n");
    for (const std::string& line : Lines(*script)) {
        const auto open = line.find("{{");
        EXPECT_EQ(line.find("}}") - open - 2, 32u) << line;
    }
}

TEST(FloorPermissionScript, StationTextThatWouldChangeTheScriptIsRefused)
{
    struct Case {
        const char* name;
        std::string value;
        bool written;
    };
    const Case cases[] = {
        {"digits", "  123456", true},
        {"a question mark only widens the match", "  12345?", true},
        {"semicolon", "  12;456", false},
        {"brace (a sub-script)", "  {x.Sc}", false},
        {"closing brace", "  1234}}", false},
        {"backslash", "  12\\r5", false},
        {"comment", "  12//56", false},
        {"tab", "  12\t45", false},
        {"more than 6 keys", "12345678", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CFloorFlags flags = Read(Row(0, "1110", c.value) + "\n");
        EXPECT_EQ(PermissionScript(flags, 1).has_value(), c.written);
    }
    // A longer display line makes the value longer than 8.
    EXPECT_FALSE(PermissionScript(Read(Row(0, "1110", "00000012") + "   \n"), 1).has_value());
}

TEST(FloorPermissionScript, BlankFlagKeepsTheValueKeys)
{
    const CFloorFlags flags = Read(Row(0, "1 10", "  000012") + "\n");
    const auto script = PermissionScript(flags, 1);
    ASSERT_TRUE(script.has_value());
    EXPECT_EQ(Lines(*script).at(1), "000012;10\t{{at CUDE CUDE ???00 ?????  000012}}");
}

TEST(FloorPermissionScript, FloorsBeyondTheMasksAreLeftOut)
{
    const CFloorFlags flags = Requested(32);
    EXPECT_TRUE(PermissionsRequested(flags, 40));
    const auto script = PermissionScript(flags, 40);
    ASSERT_TRUE(script.has_value());
    const auto lines = Lines(*script);
    ASSERT_EQ(lines.size(), 96u);
    EXPECT_EQ(lines.back(), "\\r;10\t{{at CUDE CUDE ???31>?????????????}}");
}

TEST(FloorPermissionScript, RequestedNeedsAFullRowTailPerFloor)
{
    EXPECT_FALSE(PermissionsRequested(CFloorFlags{}, 1));
    CFloorFlags flags = Requested(3);
    EXPECT_TRUE(PermissionsRequested(flags, 3));
    EXPECT_FALSE(PermissionsRequested(flags, 4));
    flags.m_RowTails[1] = "1110 0";
    EXPECT_FALSE(PermissionsRequested(flags, 3));
}

TEST(FloorPermissionPassword, Matches)
{
    EXPECT_TRUE(PasswordMatches("secret", "secret"));
    EXPECT_FALSE(PasswordMatches("secret", "Secret"));
    EXPECT_FALSE(PasswordMatches("secret", "secret1"));
    EXPECT_FALSE(PasswordMatches("secret", "secre"));
    EXPECT_FALSE(PasswordMatches("secret", ""));
    EXPECT_FALSE(PasswordMatches("", ""));
    EXPECT_FALSE(PasswordMatches("", "x"));
}

TEST(FloorPermissionLaunch, ArgumentVector)
{
    const ScenaraTarget target{65539, 0, 7, 1, 3, ""};
    const auto args = ScenaraArguments("/opt/my dir/Scenara", target, kGetScript, kGetOutput);
    EXPECT_EQ(args,
              (std::vector<std::string>{"/opt/my dir/Scenara", "-h", "-n65539", "-u0", "-s7", "-a1", "-r3",
                                        "-iGetAskCmd.Scr", "-oGetAskCmd.Out", "-c"}));
    EXPECT_EQ(CommandLineText(args),
              "/opt/my dir/Scenara -h -n65539 -u0 -s7 -a1 -r3 -iGetAskCmd.Scr -oGetAskCmd.Out -c");
}

// A temporary folder whose name holds a blank, and a program there.
class ChildFolder : public ::testing::Test {
protected:
    void SetUp() override { m_Dir = platform::testing::UniqueTempDir("perm_"); }
    void TearDown() override { fs::remove_all(m_Dir); }

    fs::path Program(const std::string& name, const std::string& body)
    {
        const fs::path path = m_Dir / name;
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        fs::permissions(path, fs::perms::owner_all);
        return path;
    }

    std::string Text(const std::string& name)
    {
        std::ifstream in(m_Dir / name);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    fs::path m_Dir;
};

TEST_F(ChildFolder, StartsTheProgramItselfWithItsArguments)
{
    // A program named like the folder's first word must not be the one started.
    const fs::path decoy = m_Dir.parent_path() / m_Dir.filename().string().substr(0, 4);
    const fs::path program = Program("Scenara", "printf '%s|' \"$@\" > args.txt; pwd > cwd.txt; exit 0");
    const ChildResult result = RunChild({program.string(), "-i;x y", "-c$(touch hacked)"}, m_Dir);
    EXPECT_TRUE(result.Succeeded());
    EXPECT_EQ(Text("args.txt"), "-i;x y|-c$(touch hacked)|");
    EXPECT_EQ(fs::path(Text("cwd.txt").substr(0, Text("cwd.txt").size() - 1)), m_Dir);
    EXPECT_FALSE(fs::exists(m_Dir / "hacked"));
    EXPECT_FALSE(fs::exists(decoy));
}

TEST_F(ChildFolder, ExitCodesSignalsAndStartFailures)
{
    EXPECT_EQ(RunChild({Program("three", "exit 3").string()}).code, 3);
    const ChildResult killed = RunChild({Program("killed", "kill -9 $$").string()});
    EXPECT_EQ(killed.status, ChildResult::Status::Signalled);
    EXPECT_FALSE(killed.Succeeded());
    const ChildResult missing = RunChild({(m_Dir / "none").string()});
    EXPECT_EQ(missing.status, ChildResult::Status::NotStarted);
    EXPECT_EQ(missing.error, ENOENT);
    const fs::path plain = m_Dir / "not-executable";
    std::ofstream(plain) << "#!/bin/sh\nexit 0\n";
    EXPECT_EQ(RunChild({plain.string()}).status, ChildResult::Status::NotStarted);
}

TEST_F(ChildFolder, NoDescriptorOfOursReachesTheChild)
{
    const int fd = ::open((m_Dir / "held").c_str(), O_CREAT | O_WRONLY, 0600); // without close-on-exec
    ASSERT_GE(fd, 3);
    const fs::path program = Program("fds", "test -e /proc/self/fd/" + std::to_string(fd) + " && exit 1; exit 0");
    EXPECT_TRUE(RunChild({program.string()}).Succeeded());
    ::close(fd);
}

// The runner against a stand-in Scenara that logs its arguments, copies pf_32.Scr aside,
// writes prepared rows for the read script and exits with a prepared code.
class PermissionRunnerTest : public ChildFolder {
protected:
    void SetUp() override
    {
        ChildFolder::SetUp();
        m_Program = Program("Scenara",
                            "echo \"$@\" >> calls.txt\n"
                            "[ \"$7\" = -iPutAskCmd.Scr ] && [ -f put-fails ] && exit 1\n"
                            "case \"$7\" in\n"
                            "  -iGetAskCmd.Scr) cp rows.txt GetAskCmd.Out ;;\n"
                            "  -iPutAskCmd.Scr) cp pf_32.Scr written.Scr ;;\n"
                            "esac\n"
                            "exit $(cat code.txt)");
        Code(0);
        std::ofstream(m_Dir / "rows.txt") << Row(0, "0110", "  000012") << "\r\n"
                                          << Row(1, "1001", "  000034") << "\r\n";
        m_Lift = m_Engine.AddLift(movix_test::Settings(1, 5, 3, 2));
        movix_test::LiftSteps::ProcessFrame(
            *m_Lift, movix_test::ReportFrame(1, movix_test::Reply26(5, {0x02, 0x04}, m_Lift->m_Number)));
        ASSERT_EQ(m_Lift->Snapshot().car.floorCount, 2);
    }

    void Code(int code) { std::ofstream(m_Dir / "code.txt") << code << "\n"; }

    FloorPermissionRunner Runner(std::string password = "secret", std::optional<std::string> typed = "secret",
                                 const fs::path& folder = {})
    {
        PermissionUi ui;
        ui.boxes = &m_Boxes;
        ui.askPassword = [this, typed] {
            ++m_Asked;
            return typed;
        };
        ui.busy = [this](bool on) { m_Busy.push_back(on); };
        ui.redraw = [this](int id) { m_Redrawn.push_back(id); };
        ui.serverGone = [this](const CLift&) { return m_ServerGone; };
        return FloorPermissionRunner(m_Program, "", std::move(password), ui, folder.empty() ? m_Dir : folder);
    }

    std::vector<std::string> Boxes() { return m_Boxes.Texts(); }

    fs::path m_Program;
    movix_test::RecordingSink m_Sink;
    MovixEngine m_Engine{m_Sink};
    CLift* m_Lift = nullptr;
    CScriptedMessageBoxes m_Boxes;
    int m_Asked = 0;
    bool m_ServerGone = false;
    std::vector<bool> m_Busy;
    std::vector<int> m_Redrawn;
};

TEST_F(PermissionRunnerTest, RequestReadsTheRowsAndRedraws)
{
    std::ofstream(m_Dir / "GetAskCmd.Out") << "stale\n";
    FloorPermissionRunner runner = Runner();
    EXPECT_TRUE(runner.Request(*m_Lift));
    const CFloorFlags flags = m_Lift->GetFloorFlags();
    EXPECT_EQ(flags.m_Orders, ~0u & ~1u);
    EXPECT_EQ(flags.m_CallsUp, ~0u & ~2u);
    EXPECT_EQ(flags.m_CallsDown, ~0u & ~2u);
    EXPECT_EQ(flags.m_RowTails[1], "1001   000034");
    EXPECT_EQ(Text("calls.txt"), "-h -n1 -u5 -s3 -a2 -r0 -iGetAskCmd.Scr -oGetAskCmd.Out -c\n");
    EXPECT_EQ(m_Busy, (std::vector<bool>{true, false}));
    EXPECT_EQ(m_Redrawn, std::vector<int>{m_Lift->Id()});
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(PermissionRunnerTest, FailedRunsChangeNothing)
{
    FloorPermissionRunner runner = Runner();
    Code(1);
    EXPECT_FALSE(runner.Request(*m_Lift));
    EXPECT_EQ(m_Lift->GetFloorFlags(), CFloorFlags{});
    const std::string line = m_Program.string() + " -h -n1 -u5 -s3 -a2 -r0 -iGetAskCmd.Scr -oGetAskCmd.Out -c";
    ASSERT_EQ(m_Boxes.Count(), 1u);
    EXPECT_EQ(m_Boxes.Shown()[0].text, "Ошибка при исполнении " + line);
    EXPECT_EQ(m_Boxes.Shown()[0].icon, BoxIcon::Error);
    EXPECT_EQ(m_Redrawn.size(), 1u); // the marks are drawn again in any case

    m_Boxes.Clear();
    fs::remove(m_Program);
    EXPECT_FALSE(runner.Request(*m_Lift));
    ASSERT_EQ(m_Boxes.Count(), 1u);
    EXPECT_EQ(m_Boxes.Shown()[0].text, movix::LoadString(movix::str::kScenaraStartError));
    EXPECT_EQ(m_Boxes.Shown()[0].icon, BoxIcon::Error);
}

TEST_F(PermissionRunnerTest, WriteAfterRequestRunsThePutScriptWithTheFile)
{
    FloorPermissionRunner runner = Runner();
    ASSERT_TRUE(runner.Request(*m_Lift));
    // The second floor from the bottom (index 1): its orders, then calls up twice.
    m_Lift->SetSelectedFloor(2);
    EXPECT_TRUE(runner.Toggle(*m_Lift, PermissionToggle::Orders));
    EXPECT_TRUE(runner.Toggle(*m_Lift, PermissionToggle::CallsUp));
    EXPECT_TRUE(runner.Toggle(*m_Lift, PermissionToggle::CallsUp));
    EXPECT_TRUE(runner.Write(*m_Lift));
    EXPECT_EQ(m_Asked, 1);
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(Text("written.Scr"), Text("pf_32.Scr"));
    const auto lines = Lines(Text("pf_32.Scr"));
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], "0110;10\t{{at CUDE CUDE ???00 0110?????????}}");
    EXPECT_EQ(lines[3], "0001;10\t{{at CUDE CUDE ???01 0001?????????}}");
    EXPECT_EQ(Lines(Text("calls.txt")).back(), "-h -n1 -u5 -s3 -a2 -r0 -iPutAskCmd.Scr -oPutAskCmd.Out -c");
}

// A write that failed leaves the toggles unconfirmed: the station is asked again, and the lift
// shows what it answers, or, when it cannot be asked either, what it confirmed last. One box:
// with the server known gone the station is not asked again, so that no run adds a box of its
// own to what the shafts say.
TEST_F(PermissionRunnerTest, FailedWriteShowsWhatTheStationHoldsNotTheToggles)
{
    const struct {
        const char* name;
        bool stationAnswers; // the second ask would get through
        bool serverGone;
        std::uint32_t orders;
        std::uint32_t callsUp;
    } rows[] = {
        // Floor index 1 took the new orders before the write broke off.
        {"station answers again", true, false, ~0u & ~1u & ~2u, ~0u & ~2u},
        {"station cannot be asked", false, false, ~0u & ~1u, ~0u & ~2u},
        {"server gone", true, true, ~0u & ~1u, ~0u & ~2u},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        m_ServerGone = false;
        Code(0);
        fs::remove(m_Dir / "put-fails");
        std::ofstream(m_Dir / "rows.txt") << Row(0, "0110", "  000012") << "\r\n"
                                          << Row(1, "1001", "  000034") << "\r\n";
        FloorPermissionRunner runner = Runner();
        ASSERT_TRUE(runner.Request(*m_Lift));
        m_Lift->SetSelectedFloor(2);
        ASSERT_TRUE(runner.Toggle(*m_Lift, PermissionToggle::Orders));
        ASSERT_TRUE(runner.Toggle(*m_Lift, PermissionToggle::CallsUp));
        m_Boxes.Clear();
        m_Redrawn.clear();
        if (row.stationAnswers) {
            std::ofstream(m_Dir / "put-fails") << "1\n";
            std::ofstream(m_Dir / "rows.txt") << Row(0, "0110", "  000012") << "\r\n"
                                              << Row(1, "0001", "  000034") << "\r\n";
        } else {
            Code(1);
        }
        m_ServerGone = row.serverGone;
        EXPECT_FALSE(runner.Write(*m_Lift));
        const CFloorFlags flags = m_Lift->GetFloorFlags();
        EXPECT_EQ(flags.m_Orders, row.orders);
        EXPECT_EQ(flags.m_CallsUp, row.callsUp);
        ASSERT_EQ(m_Boxes.Count(), 1u);
        EXPECT_EQ(m_Boxes.Shown()[0].text.rfind("Ошибка при исполнении ", 0), 0u) << m_Boxes.Shown()[0].text;
        // The station was asked again after the write, unless the server is gone.
        const std::string last = Lines(Text("calls.txt")).back();
        EXPECT_NE(last.find(row.serverGone ? "-iPutAskCmd.Scr" : "-iGetAskCmd.Scr"), std::string::npos) << last;
        EXPECT_EQ(m_Redrawn, std::vector<int>{m_Lift->Id()});
    }
}

TEST_F(PermissionRunnerTest, WriteRefusals)
{
    struct Case {
        const char* name;
        bool request;
        std::string password;
        std::optional<std::string> typed;
        std::string box; // empty: none
        bool fileWritten;
    };
    const Case cases[] = {
        {"no request yet", false, "secret", "secret", movix::LoadString(movix::str::kNoPermissionRequest), false},
        {"wrong password", true, "secret", "Secret", movix::LoadString(movix::str::kBadPassword), true},
        {"no -p value", true, "", "", movix::LoadString(movix::str::kBadPassword), true},
        {"cancelled", true, "secret", std::nullopt, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(m_Dir / "pf_32.Scr");
        fs::remove(m_Dir / "calls.txt");
        m_Boxes.Clear();
        m_Lift->SetPermissions(~0u, ~0u, ~0u, {}, {});
        FloorPermissionRunner runner = Runner(c.password, c.typed);
        if (c.request) {
            ASSERT_TRUE(runner.Request(*m_Lift));
        }
        EXPECT_FALSE(runner.Write(*m_Lift));
        EXPECT_EQ(Boxes(), c.box.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.box});
        EXPECT_EQ(fs::exists(m_Dir / "pf_32.Scr"), c.fileWritten);
        EXPECT_EQ(Lines(Text("calls.txt")).size(), c.request ? 1u : 0u); // the put script never ran
    }
}

// pf_32.Scr over every kind of name: the regular file it leads to gets the script; what the
// writer refuses keeps the old file, says so in its box and asks for no password; nothing
// around is touched.
TEST_F(PermissionRunnerTest, ScriptOverEveryKindOfTarget)
{
    ASSERT_TRUE(Runner().Request(*m_Lift));
    const std::optional<std::string> script = PermissionScript(m_Lift->GetFloorFlags(), 2);
    ASSERT_TRUE(script.has_value());
    for (const auto& [kind, name] : platform::testing::kTargetKinds) {
        SCOPED_TRACE(name);
        const platform::testing::TargetOfKind target(kind, m_Dir / "kinds", kPermissionScript, "old script\r\n");
        if (!target.Available())
            continue;
        const bool written = platform::testing::ReplaceRefusalOf(kind) == 0;
        m_Boxes.Clear();
        m_Asked = 0;
        // A wrong password ends the write after the script: the station is not driven.
        FloorPermissionRunner runner = Runner("secret", "wrong", target.Folder());
        EXPECT_FALSE(runner.Write(*m_Lift));
        EXPECT_EQ(Boxes(),
                  std::vector<std::string>{
                      movix::LoadString(written ? movix::str::kBadPassword : movix::str::kPermissionFileError)});
        EXPECT_EQ(m_Asked, written ? 1 : 0);
        EXPECT_EQ(target.State(), target.Expected(written ? script : std::nullopt));
    }
}

// An earlier answer goes before each run only where it is a plain file of this user's own:
// a link stays the same link, another user's file stays that user's, a second name stays.
TEST_F(PermissionRunnerTest, AnAnswerThatIsNotOurOwnPlainFileStays)
{
    using platform::testing::TargetKind;
    m_Program = Program("Scenara-rows", "cat '" + (m_Dir / "rows.txt").string() + "' > GetAskCmd.Out");
    for (const TargetKind kind : {TargetKind::LinkToRegular, TargetKind::OtherUsersFile, TargetKind::HardLink}) {
        SCOPED_TRACE(static_cast<int>(kind));
        const platform::testing::TargetOfKind target(kind, m_Dir / "kinds", kGetOutput, "stale\r\n");
        if (!target.Available())
            continue;
        const uid_t owner = target.Owner();
        m_Lift->SetPermissions(~0u, ~0u, ~0u, {}, {});
        EXPECT_TRUE(Runner("secret", "secret", target.Folder()).Request(*m_Lift));
        EXPECT_EQ(m_Lift->GetFloorFlags().m_RowTails[1], "1001   000034");
        if (kind != TargetKind::HardLink) { // the stand-in writes both names' one file
            EXPECT_EQ(target.Others(), target.OthersBefore());
        }
        EXPECT_EQ(target.Owner(), owner);
        EXPECT_EQ(fs::hard_link_count(target.File()), kind == TargetKind::HardLink ? 2u : 1u);
    }
}

TEST_F(PermissionRunnerTest, UnsafeStationTextWritesNoFile)
{
    std::ofstream(m_Dir / "rows.txt") << Row(0, "0110", "{x.Scr}}") << "\r\n" << Row(1, "1001", "  000034") << "\r\n";
    FloorPermissionRunner runner = Runner();
    ASSERT_TRUE(runner.Request(*m_Lift));
    EXPECT_FALSE(runner.Write(*m_Lift));
    ASSERT_EQ(m_Boxes.Count(), 1u);
    EXPECT_EQ(m_Boxes.Shown()[0].text, movix::LoadString(movix::str::kPermissionFileError));
    EXPECT_EQ(m_Boxes.Shown()[0].icon, BoxIcon::None);
    EXPECT_FALSE(fs::exists(m_Dir / "pf_32.Scr"));
    EXPECT_EQ(m_Asked, 0);
}

TEST_F(PermissionRunnerTest, TogglesNeedAFloorTheMasksCover)
{
    FloorPermissionRunner runner = Runner();
    for (int selected : {0, 33}) {
        m_Lift->SetSelectedFloor(selected);
        EXPECT_FALSE(runner.Toggle(*m_Lift, PermissionToggle::Orders));
    }
    EXPECT_EQ(m_Lift->GetFloorFlags(), CFloorFlags{});
    m_Lift->SetSelectedFloor(32);
    EXPECT_TRUE(runner.Toggle(*m_Lift, PermissionToggle::CallsDown));
    EXPECT_EQ(m_Lift->GetFloorFlags().m_CallsDown, ~(1u << 31));
    EXPECT_TRUE(runner.Toggle(*m_Lift, PermissionToggle::CallsDown));
    EXPECT_EQ(m_Lift->GetFloorFlags().m_CallsDown, ~0u);
}

} // namespace

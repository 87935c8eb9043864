// End to end: every desktop program started where its first message box comes at once (no
// server listens on port 1). With ZORV_TEST_HOOKS=1 the box record takes the box; with the
// record variable alone, as a user may have it left set, the box is a real one: nothing is
// recorded and no button is taken for the user.

#include "peers/testsupport/e2e_support.h"
#include "peers/testsupport/recorded_boxes.h"
#include "platform/testsupport/test_dir.h"
#include "platform/testsupport/test_wait.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using namespace e2e;

struct Program {
    const char* name;
    const char* built;
    Lines switches;
    // Whether the program ends by itself once its box is answered (the link's start failed).
    bool endsAfterTheBox;
};

// Until the file has a line; false when none came within the limit.
bool WaitForLine(const fs::path& file)
{
    return platform::testing::Eventually([&] { return !ReadLinesOf(file).empty(); });
}

TEST(DesktopHooksEndToEnd, BoxRecordAloneAnswersNoBox)
{
    const Program programs[] = {
        {"Movix", MOVIX_PROGRAM, {"-n1", "-u5", "-s3", "-a2"}, true},
        {"Sollix", SOLLIX_PROGRAM, {"-n1", "-u5", "-s3", "-a2"}, true},
        {"Vocalis", VOCALIS_PROGRAM, {"-n1", "-u5", "-s3", "-a2"}, false},
        {"Scenara", SCENARA_PROGRAM, {"-m", "-n1", "-u5", "-s7", "-a3", "-iTest.Scr", "-oTest.Out"}, false},
    };
    for (const Program& program : programs) {
        SCOPED_TRACE(program.name);
        const platform::testing::ScopedTempDir dirTemp(std::string("hooks_e2e_") + program.name + "_");
        const fs::path dir = dirTemp.Path();
        fs::copy_file(program.built, dir / program.name);
        WriteText(dir / "Test.Scr", "P;5{{" + std::string(32, '?') + "}}\n");
        fs::create_directory(dir / "tmp");
        auto environment = [&](const std::string& hooks, const std::string& record) {
            return std::map<std::string, std::string>{
                {"QT_QPA_PLATFORM", "offscreen"},
                {"XDG_RUNTIME_DIR", dir.string()},
                {"TMPDIR", (dir / "tmp").string()},
                {"XDG_CONFIG_HOME", (dir / "config").string()},
                {"ZORV_COMM_PORT", "1"},
                {"ZORV_MNGPRO_PORT", "1"},
                {"ZORV_TEST_BOX_RECORD", (dir / record).string()},
                {"ZORV_TEST_HOOKS", hooks},
            };
        };

        // The control: with the switch, the record takes the link's error box.
        Process hooked;
        ASSERT_TRUE(hooked.Start(dir / program.name, program.switches, environment("1", "hooked.txt"), dir,
                                 dir / "hooked.out"));
        ASSERT_TRUE(WaitForLine(dir / "hooked.txt")) << "the box did not come";
        const Lines boxes = RecordedBoxes(dir / "hooked.txt");
        ASSERT_FALSE(boxes.empty());
        EXPECT_TRUE(Contains(boxes[0], "CoCreate(CLSID_Comm)")) << boxes[0];
        if (program.endsAfterTheBox) {
            EXPECT_EQ(hooked.Wait(), std::optional<int>(1));
        }
        hooked.Terminate();
        hooked.Wait();

        // The record alone: a real box stands, unanswered, and nothing is written.
        Process alone;
        ASSERT_TRUE(
            alone.Start(dir / program.name, program.switches, environment("", "alone.txt"), dir, dir / "alone.out"));
        // The hooked run took its box within milliseconds; this one is given well over that.
        const std::optional<int> ended = alone.Wait(1500ms);
        if (program.endsAfterTheBox) {
            EXPECT_EQ(ended, std::nullopt) << "the box was answered for the user";
        }
        EXPECT_FALSE(fs::exists(dir / "alone.txt"));
        // Killed while its box stood: nothing of the program is left behind in the temporary
        // folder.
        EXPECT_TRUE(fs::is_empty(dir / "tmp")) << fs::directory_iterator(dir / "tmp")->path();
    }
}

} // namespace

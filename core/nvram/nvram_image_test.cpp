#include "core/nvram/nvram_image.h"

#include "platform/testsupport/target_kinds.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <numeric>

namespace {

using namespace nvram;

TEST(NvramVersion, TextAndDigits)
{
    struct Row {
        const char* name;
        std::uint16_t word;
        const char* text;
        const char* digits;
    };
    const Row rows[] = {
        {"6.5.3", 0x0341, "6.5.3", "653"},
        {"zero", 0x0000, "0.0.0", "000"},
        {"largest", 0xFFFF, "25.5.255", "255255"},
        {"build 10", 0x0A0B, "1.1.10", "1110"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(VersionText(row.word), row.text);
        EXPECT_EQ(VersionDigits(row.word), row.digits);
    }
}

TEST(NvramFileNames, Patterns)
{
    LiftUnitName unit;
    unit.subnet = 12;
    unit.module = 5;
    unit.slot = 3;
    unit.address = 2;
    unit.type = 4;
    unit.subtype = 7;
    unit.version = 0x0341;
    LiftUnitName managed = unit;
    managed.manager = 9;
    const LinkControllerName node{12, 5, 3, 37};

    struct Row {
        const char* name;
        std::string got;
        const char* want;
    };
    const Row rows[] = {
        {"lift unit on the line server", SollixFileName(unit), "00012_005_03_002.N0407653"},
        {"lift unit on the manager", SollixFileName(managed), "00009.N0407653"},
        {"link controller", SollixFileName(node), "00012_005_03.N37"},
        {"Kvintor lift unit", KvintorFileName(unit), "005_3_002.N0407653"},
        {"Kvintor link controller", KvintorFileName(node), "005_3.N37"},
        {"save filter", LiftUnitSaveFilter(4, 7, 0x0341).pattern, "*.N0407653"},
        {"load filter, any version", LiftUnitLoadFilter(4, 7).pattern, "*.N0407*"},
        {"link-controller filter", LinkControllerFilter(51).pattern, "*.N51"},
        {"library form", LinkControllerFilter(51).LibraryForm("Образы"), "Образы NVRAM(*.N51)|*.N51||"},
        {"label", LiftUnitLoadFilter(4, 7).Label("Образы"), "Образы NVRAM(*.N0407*)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.got, row.want);
    }
}

TEST(NvramLinkControllerNode, AcceptedKinds)
{
    for (int kind = -1; kind < 1100; ++kind) {
        const bool accepted = kind == 37 || kind == 38 || kind == 39 || kind == 41 || (kind >= 50 && kind <= 53);
        EXPECT_EQ(IsLinkControllerNode(kind), accepted) << kind;
    }
}

std::vector<std::uint8_t> Counting(std::size_t n)
{
    std::vector<std::uint8_t> image(n);
    std::iota(image.begin(), image.end(), std::uint8_t{0});
    return image;
}

TEST(NvramLoadOrder, LiftUnitWritesStateByteLast)
{
    const auto image = Counting(64);
    const auto steps = LiftUnitLoadOrder(image);
    ASSERT_EQ(steps.size(), 65u);
    int writes = 0;
    for (std::size_t j = 0; j < 64; ++j) {
        EXPECT_EQ(steps[j].address, static_cast<int>(j));
        EXPECT_EQ(steps[j].progress, static_cast<int>(j) + 1);
        EXPECT_EQ(steps[j].write, j != 17) << j;
        writes += steps[j].write ? 1 : 0;
    }
    EXPECT_EQ(writes, 63);
    EXPECT_EQ(steps.back().address, 17);
    EXPECT_EQ(steps.back().value, 17);
    EXPECT_EQ(steps.back().progress, 0);
    EXPECT_TRUE(steps.back().write);
}

// An active unit is made inactive first: a load that stops half-way leaves byte 17 = 0x00.
TEST(NvramLoadOrder, ActiveUnitIsMadeInactiveFirst)
{
    const auto image = Counting(64);
    const auto steps = LiftUnitLoadOrder(image, true);
    ASSERT_EQ(steps.size(), 66u);
    EXPECT_EQ(steps.front().address, 17);
    EXPECT_EQ(steps.front().value, 0x00);
    EXPECT_EQ(steps.front().progress, 0);
    EXPECT_TRUE(steps.front().write);
    EXPECT_EQ(steps[1].address, 0);
    EXPECT_EQ(steps.back().address, 17);
    EXPECT_EQ(steps.back().value, 17);
    EXPECT_EQ(LiftUnitLoadOrder(Counting(10), true).size(), 10u);
}

TEST(NvramLoadOrder, ShortImageHasNoStateByteToHold)
{
    const auto steps = LiftUnitLoadOrder(Counting(10));
    ASSERT_EQ(steps.size(), 10u);
    for (const auto& step : steps)
        EXPECT_TRUE(step.write);
}

TEST(NvramLoadOrder, LinkControllerSkipsThreeBlocks)
{
    const auto plan = LinkControllerLoadPlan(Counting(2048));
    ASSERT_EQ(plan.size(), 64u);
    int written = 0;
    for (const auto& piece : plan) {
        EXPECT_EQ(piece.length, 32);
        EXPECT_EQ(piece.pieces, 64);
        EXPECT_EQ(piece.offset, (piece.piece - 1) * 32);
        written += piece.skipped ? 0 : 1;
    }
    EXPECT_EQ(written, 61);
    EXPECT_TRUE(plan[48].skipped);
    EXPECT_TRUE(plan[49].skipped);
    EXPECT_TRUE(plan[50].skipped);
    EXPECT_FALSE(plan[47].skipped);
    EXPECT_FALSE(plan[51].skipped);
    EXPECT_EQ(plan[51].offset, 1632);
}

TEST(NvramLoadOrder, LinkControllerShortLastPiece)
{
    const auto plan = LinkControllerLoadPlan(Counting(100));
    ASSERT_EQ(plan.size(), 4u);
    EXPECT_EQ(plan[3].offset, 96);
    EXPECT_EQ(plan[3].length, 4);
    EXPECT_EQ(plan[3].pieces, 4);
}

TEST(NvramImageChecks, Sizes)
{
    struct Row {
        const char* name;
        bool liftUnit;
        std::uintmax_t size;
        ImageSizeCheck want;
    };
    const Row rows[] = {
        {"lift unit 64", true, 64, ImageSizeCheck::Fits},
        {"lift unit 63", true, 63, ImageSizeCheck::WrongLiftUnitSize},
        {"lift unit 65", true, 65, ImageSizeCheck::WrongLiftUnitSize},
        {"link-controller image into a lift unit", true, 2048, ImageSizeCheck::WrongLiftUnitSize},
        {"empty lift unit", true, 0, ImageSizeCheck::WrongLiftUnitSize},
        {"link controller 2048", false, 2048, ImageSizeCheck::Fits},
        {"link controller 1", false, 1, ImageSizeCheck::Fits},
        {"link controller 100", false, 100, ImageSizeCheck::Fits},
        {"link controller 2049", false, 2049, ImageSizeCheck::LinkControllerTooLong},
        {"link controller huge", false, 1ull << 40, ImageSizeCheck::LinkControllerTooLong},
        {"link controller empty", false, 0, ImageSizeCheck::EmptyLinkController},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(CheckImageSize(row.liftUnit, row.size), row.want);
    }
}

TEST(NvramImageChecks, LiftUnitQuestions)
{
    auto image = Counting(64);
    image[0] = 0x41;
    image[1] = 0x03;
    image[17] = 0x55;
    auto q = CheckLiftUnitImage(image, 0x0341);
    EXPECT_FALSE(q.versionDiffers);
    EXPECT_FALSE(q.inactive);

    q = CheckLiftUnitImage(image, 0x0342);
    EXPECT_TRUE(q.versionDiffers);
    EXPECT_FALSE(q.inactive);

    image[17] = 0x54;
    q = CheckLiftUnitImage(image, 0x0341);
    EXPECT_FALSE(q.versionDiffers);
    EXPECT_TRUE(q.inactive);
}

} // namespace

TEST(NvramFileNames, SaveNameGetsTheFiltersExtension)
{
    const FileFilter save{"*.N0407653"};
    EXPECT_EQ(WithFilterExtension("/tmp/backup", save), "/tmp/backup.N0407653");
    EXPECT_EQ(WithFilterExtension("/tmp/backup.bin", save), "/tmp/backup.bin");
    EXPECT_EQ(WithFilterExtension("/tmp/dir.d/backup", save), "/tmp/dir.d/backup.N0407653");
    EXPECT_EQ(WithFilterExtension("/tmp/backup", FileFilter{"*.N0407*"}), "/tmp/backup");
    EXPECT_EQ(WithFilterExtension("", save), "");
}

// The name typed stands for something that is not a regular file: it keeps its name, so that
// the save refuses that thing rather than write a new file beside it.
TEST(NvramFileNames, ANameThatIsNoRegularFileGetsNoExtension)
{
    using platform::testing::TargetKind;
    const FileFilter save{"*.N0407653"};
    const platform::testing::ScopedTempDir base("nvram_names_");
    for (const auto& [kind, name] : platform::testing::kTargetKinds) {
        SCOPED_TRACE(name);
        const platform::testing::TargetOfKind target(kind, base.Path(), "backup", "old");
        if (!target.Available())
            continue;
        struct stat info { };
        const bool regular = ::stat(target.Name().c_str(), &info) == 0 && S_ISREG(info.st_mode);
        const bool missing = ::lstat(target.Name().c_str(), &info) != 0;
        const std::string typed = target.Name().string();
        EXPECT_EQ(WithFilterExtension(typed, save), regular || missing ? typed + ".N0407653" : typed);
    }
    EXPECT_EQ(WithFilterExtension("/dev/null", save), "/dev/null");
}

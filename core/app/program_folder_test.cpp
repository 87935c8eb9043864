#include "core/app/program_folder.h"
#include "platform/testsupport/test_dir.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

class ProgramFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_Root = platform::testing::UniqueTempDir("zorv_folder_");
        fs::create_directories(m_Root / "bin");
    }
    void TearDown() override { fs::remove_all(m_Root); }
    fs::path m_Root;
};

TEST_F(ProgramFolderTest, WritableExecutableFolderIsTheProgramFolder)
{
    EXPECT_EQ(ChooseProgramFolder(m_Root / "bin", "Sollix", (m_Root / "data").c_str(), "/home/x"), m_Root / "bin");
    EXPECT_FALSE(fs::exists(m_Root / "data"));
}

TEST_F(ProgramFolderTest, OtherwiseThePerUserDataFolderIsCreated)
{
    const fs::path missing = m_Root / "readonly-install";
    const fs::path chosen = ChooseProgramFolder(missing, "Sollix", (m_Root / "data").c_str(), nullptr);
    EXPECT_EQ(chosen, m_Root / "data" / "ZORV" / "Sollix");
    EXPECT_TRUE(fs::is_directory(chosen));
}

TEST_F(ProgramFolderTest, ReadOnlyExecutableFolder)
{
    if (::geteuid() == 0) {
        GTEST_SKIP() << "the superuser writes into every folder";
    }
    fs::permissions(m_Root / "bin", fs::perms::owner_read | fs::perms::owner_exec);
    const fs::path chosen = ChooseProgramFolder(m_Root / "bin", "Sollix", (m_Root / "data").c_str(), nullptr);
    fs::permissions(m_Root / "bin", fs::perms::owner_all);
    EXPECT_EQ(chosen, m_Root / "data" / "ZORV" / "Sollix");
}

TEST_F(ProgramFolderTest, DataFolderFromTheEnvironment)
{
    EXPECT_EQ(UserDataFolder("Sollix", "/xdg", "/home/u"), fs::path("/xdg/ZORV/Sollix"));
    EXPECT_EQ(UserDataFolder("Sollix", nullptr, "/home/u"), fs::path("/home/u/.local/share/ZORV/Sollix"));
    EXPECT_EQ(UserDataFolder("Sollix", "relative", "/home/u"), fs::path("/home/u/.local/share/ZORV/Sollix"));
    EXPECT_EQ(UserDataFolder("Sollix", "", nullptr), fs::path());
}

TEST_F(ProgramFolderTest, WithNowhereToWriteTheExecutableFolderStays)
{
    EXPECT_EQ(ChooseProgramFolder(m_Root / "gone", "Sollix", nullptr, nullptr), m_Root / "gone");
}

TEST(ExecutableFolder, IsTheFolderOfThisTest)
{
    const fs::path exe = ExecutablePath();
    ASSERT_FALSE(exe.empty());
    EXPECT_TRUE(fs::exists(exe));
    EXPECT_EQ(ExecutableFolder(), exe.parent_path());
}

} // namespace

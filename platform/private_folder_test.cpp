#include "platform/private_folder.h"

#include "platform/testsupport/test_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr uid_t kOtherUser = 65534; // chown to it needs root

class PrivateFolderTest : public ::testing::Test {
protected:
    void SetUp() override { m_Root = platform::testing::UniqueTempDir("zorv-private-"); }
    void TearDown() override { fs::remove_all(m_Root); }

    static void Mode(const fs::path& path, mode_t mode) { ASSERT_EQ(::chmod(path.c_str(), mode), 0); }
    static void Owner(const fs::path& path, uid_t uid) { ASSERT_EQ(::lchown(path.c_str(), uid, uid), 0); }
    static mode_t ModeOf(const fs::path& path)
    {
        struct stat st { };
        EXPECT_EQ(::lstat(path.c_str(), &st), 0);
        return st.st_mode & 07777;
    }

    fs::path m_Root; // 0700, this user's
};

TEST_F(PrivateFolderTest, MissingPartsAreMadePrivateAndFilesTooAndTheFolderOpensAgain)
{
    const fs::path folder = m_Root / "a" / "b";
    platform::PrivateFolder private_;
    platform::FolderError error;
    ASSERT_TRUE(private_.Open(folder, error)) << error.text;
    EXPECT_EQ(ModeOf(m_Root / "a"), 0700u);
    EXPECT_EQ(ModeOf(folder), 0700u);
    const int fd = private_.OpenFile("record", error);
    ASSERT_GE(fd, 0) << error.text;
    ::close(fd);
    EXPECT_EQ(ModeOf(folder / "record"), 0600u);

    platform::PrivateFolder again;
    ASSERT_TRUE(again.Open(folder, error)) << error.text;
    const int second = again.OpenFile("record", error);
    EXPECT_GE(second, 0) << error.text;
    ::close(second);
}

// Every way the folder or a file could be in another user's hands: refused with the path and
// the reason, no descriptor left.
TEST_F(PrivateFolderTest, FoldersAndFilesOthersCouldHoldAreRefused)
{
    const fs::path folder = m_Root / "f";
    struct Row {
        const char* name;
        bool needsRoot;
        std::function<void()> prepare;
        const char* reason;
        bool fileRefused;   // the folder opens; the file "record" is refused
        bool inner = false; // the folder opened is f/inner: f is a part above it
    };
    const Row rows[] = {
        {"folder open to the group", false,
         [&] {
             fs::create_directory(folder);
             Mode(folder, 0770);
         },
         "доступ имеют другие пользователи (режим 0770)", false},
        {"folder readable by all", false,
         [&] {
             fs::create_directory(folder);
             Mode(folder, 0755);
         },
         "доступ имеют другие пользователи (режим 0755)", false},
        {"folder is a link", false,
         [&] {
             fs::create_directory(m_Root / "elsewhere");
             fs::create_directory_symlink(m_Root / "elsewhere", folder);
         },
         "является символической ссылкой", false},
        {"a file where the folder goes", false, [&] { std::ofstream(folder).put('x'); }, "не является папкой", false},
        {"part above open to all, not sticky", false,
         [&] {
             fs::create_directories(folder / "inner");
             Mode(folder / "inner", 0700);
             Mode(folder, 0777);
         },
         "изменять могут другие пользователи (режим 0777)", false, true},
        {"file readable by the group", false,
         [&] {
             fs::create_directory(folder);
             Mode(folder, 0700);
             std::ofstream(folder / "record").put('x');
             Mode(folder / "record", 0640);
         },
         "доступ имеют другие пользователи (режим 0640)", true},
        {"file is a link", false,
         [&] {
             fs::create_directory(folder);
             Mode(folder, 0700);
             std::ofstream(m_Root / "target").put('x');
             fs::create_symlink(m_Root / "target", folder / "record");
         },
         "является символической ссылкой", true},
        {"file is a folder", false,
         [&] {
             fs::create_directory(folder);
             Mode(folder, 0700);
             fs::create_directory(folder / "record");
         },
         "не открывается", true},
        {"folder of another user", true,
         [&] {
             fs::create_directory(folder);
             Mode(folder, 0700);
             Owner(folder, kOtherUser);
         },
         "принадлежит другому пользователю (uid 65534)", false},
        {"part above of another user", true,
         [&] {
             fs::create_directories(folder / "inner");
             Mode(folder, 0755);
             Mode(folder / "inner", 0700);
             Owner(folder, kOtherUser);
         },
         "принадлежит другому пользователю (uid 65534)", false, true},
        {"link above of another user", true,
         [&] {
             fs::create_directories(m_Root / "elsewhere" / "inner");
             Mode(m_Root / "elsewhere" / "inner", 0700);
             fs::create_directory_symlink(m_Root / "elsewhere", folder);
             Owner(folder, kOtherUser);
         },
         "является символической ссылкой другого пользователя", false, true},
        {"file of another user", true,
         [&] {
             fs::create_directory(folder);
             Mode(folder, 0700);
             std::ofstream(folder / "record").put('x');
             Mode(folder / "record", 0600);
             Owner(folder / "record", kOtherUser);
         },
         "принадлежит другому пользователю (uid 65534)", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.needsRoot && ::geteuid() != 0)
            continue;
        fs::remove_all(folder);
        fs::remove_all(m_Root / "elsewhere");
        fs::remove_all(m_Root / "target");
        row.prepare();
        const fs::path opened = row.inner ? folder / "inner" : folder;

        platform::PrivateFolder private_;
        platform::FolderError error;
        const bool open = private_.Open(opened, error);
        if (!row.fileRefused) {
            EXPECT_FALSE(open);
            EXPECT_FALSE(private_.IsOpen());
            EXPECT_NE(error.text.find(row.reason), std::string::npos) << error.text;
            EXPECT_NE(error.text.find(folder.string()), std::string::npos) << error.text;
            EXPECT_EQ(error.code, 0);
            continue;
        }
        ASSERT_TRUE(open) << error.text;
        EXPECT_EQ(private_.OpenFile("record", error), -1);
        EXPECT_NE(error.text.find(row.reason), std::string::npos) << error.text;
        EXPECT_NE(error.text.find((folder / "record").string()), std::string::npos) << error.text;
    }
}

TEST_F(PrivateFolderTest, StickyFolderAboveAndRelativeNamesOnly)
{
    // The system's temporary folder is open to all but sticky: a folder below it is fine.
    Mode(m_Root, 01777);
    platform::PrivateFolder private_;
    platform::FolderError error;
    ASSERT_TRUE(private_.Open(m_Root / "mine", error)) << error.text;
    for (const char* name : {"", ".", "..", "../escape", "a/b"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(private_.OpenFile(name, error), -1);
    }
    EXPECT_FALSE(fs::exists(m_Root / "escape"));
    EXPECT_FALSE(platform::PrivateFolder().Open("relative/path", error));
}

} // namespace

namespace {

TEST_F(PrivateFolderTest, PipesOpenWithoutWaitingAndOnlyPrivateOnes)
{
    platform::PrivateFolder folder;
    platform::FolderError error;
    ASSERT_TRUE(folder.Open(m_Root / "p", error)) << error.text;
    // No reader yet: a writer's open fails at once instead of waiting.
    EXPECT_EQ(folder.OpenPipe("wake", false, error), -1);
    const int reader = folder.OpenPipe("wake", true, error);
    ASSERT_GE(reader, 0) << error.text;
    EXPECT_EQ(ModeOf(m_Root / "p" / "wake"), 0600u);
    const int writer = folder.OpenPipe("wake", false, error);
    ASSERT_GE(writer, 0) << error.text;
    ASSERT_EQ(::write(writer, "x", 1), 1);
    char byte = 0;
    EXPECT_EQ(::read(reader, &byte, 1), 1);
    ::close(writer);
    // The reader holds the other end too: no end of the pipe, nothing to read, no wait.
    EXPECT_EQ(::read(reader, &byte, 1), -1);
    EXPECT_EQ(errno, EAGAIN);
    ::close(reader);

    // What is not a private pipe of this user is refused.
    std::ofstream(m_Root / "p" / "file") << "x";
    ASSERT_EQ(::mkfifo((m_Root / "p" / "shared").c_str(), 0600), 0);
    Mode(m_Root / "p" / "shared", 0622);
    fs::create_symlink(m_Root / "p" / "wake", m_Root / "p" / "link");
    for (const char* name : {"file", "shared", "link", "../p/wake"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(folder.OpenPipe(name, true, error), -1);
        EXPECT_FALSE(error.text.empty());
    }
}

} // namespace

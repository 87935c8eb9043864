#include "platform/regular_file.h"

#include "platform/file_writer.h"

#include "platform/error_text.h"
#include "platform/testsupport/target_kinds.h"
#include "platform/testsupport/test_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <functional>
#include <string>

namespace {

namespace fs = std::filesystem;

// What a name is before the call.
enum class Kind { Regular, Missing, Folder, Fifo, LinkToRegular, LinkToFolder, LinkToNothing };

class RegularFile : public ::testing::Test {
protected:
    void SetUp() override { m_Dir = platform::testing::UniqueTempDir("regular_file_"); }
    void TearDown() override { fs::remove_all(m_Dir); }

    // An empty folder with `name` in it made as `kind` says.
    fs::path Make(Kind kind)
    {
        fs::remove_all(m_Dir);
        fs::create_directories(m_Dir);
        const fs::path target = m_Dir / "target.txt";
        const fs::path name = m_Dir / "name";
        std::ofstream(target, std::ios::binary) << "ab\r\ncd";
        switch (kind) {
        case Kind::Regular:
            fs::rename(target, name);
            break;
        case Kind::Missing:
            break;
        case Kind::Folder:
            fs::create_directory(name);
            break;
        case Kind::Fifo:
            EXPECT_EQ(::mkfifo(name.c_str(), 0644), 0);
            break;
        case Kind::LinkToRegular:
            fs::create_symlink(target, name);
            break;
        case Kind::LinkToFolder:
            fs::create_directory(m_Dir / "folder");
            fs::create_symlink(m_Dir / "folder", name);
            break;
        case Kind::LinkToNothing:
            fs::create_symlink(m_Dir / "nothing", name);
            break;
        }
        return name;
    }

    static fs::file_type TypeOf(const fs::path& path) { return fs::symlink_status(path).type(); }

    fs::path m_Dir;
};

struct Row {
    const char* name;
    Kind kind;
    int readError;   // 0: read
    int removeError; // 0: removed (or not there)
};

const Row kRows[] = {
    {"regular file", Kind::Regular, 0, 0},
    {"missing", Kind::Missing, ENOENT, 0},
    {"folder", Kind::Folder, EISDIR, EISDIR},
    {"named pipe", Kind::Fifo, FILE_E_NOT_REGULAR, FILE_E_NOT_REGULAR},
    {"link to a regular file", Kind::LinkToRegular, 0, 0},
    {"link to a folder", Kind::LinkToFolder, EISDIR, EISDIR},
    {"link to nothing", Kind::LinkToNothing, ENOENT, EINVAL},
};

TEST_F(RegularFile, ReadTakesRegularFilesOnlyAndNeverBlocks)
{
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        const fs::path name = Make(row.kind);
        // A named pipe without a writer would block a plain open for good.
        const platform::RegularFileRead read = platform::ReadRegularFile(name);
        EXPECT_EQ(static_cast<bool>(read), row.readError == 0);
        EXPECT_EQ(read.error, row.readError);
        EXPECT_EQ(read.bytes, row.readError == 0 ? "ab\r\ncd" : "");
    }
}

TEST_F(RegularFile, StreamOpensRegularFilesOnlyAndNeverBlocks)
{
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        const fs::path name = Make(row.kind);
        std::ifstream stream;
        EXPECT_EQ(platform::OpenRegularFileStream(name, stream), row.readError);
        EXPECT_EQ(stream.is_open(), row.readError == 0);
        if (row.readError == 0) {
            // The stream reads the file even after its name has gone.
            fs::remove(name);
            const std::string text((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
            EXPECT_EQ(text, "ab\r\ncd");
        }
    }
}

TEST_F(RegularFile, RemoveLeavesAnythingButARegularFileAsItWas)
{
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        const fs::path name = Make(row.kind);
        const fs::file_type before = TypeOf(name);
        EXPECT_EQ(platform::RemoveRegularFile(name), row.removeError);
        if (row.removeError == 0) {
            EXPECT_EQ(TypeOf(name), fs::file_type::not_found);
        } else {
            EXPECT_EQ(TypeOf(name), before);
        }
        // A link goes, its target stays.
        if (row.kind == Kind::LinkToRegular) {
            EXPECT_TRUE(fs::is_regular_file(m_Dir / "target.txt"));
        }
    }
}

TEST_F(RegularFile, AppendKeepsWhatIsThereAndWritingEmptiesItFirst)
{
    const fs::path file = m_Dir / "out.txt";
    for (int i = 0; i < 2; ++i) {
        const int fd = platform::OpenFileForAppend(file);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(::write(fd, "x\n", 2), 2);
        ::close(fd);
    }
    EXPECT_EQ(platform::ReadRegularFile(file).bytes, "x\nx\n");
    EXPECT_EQ(platform::ReplaceFileContent(file, "y"), 0);
    EXPECT_EQ(platform::ReadRegularFile(file).bytes, "y");
}

TEST_F(RegularFile, OpenersForWritingRefuseAFolderAndAPipeWithoutWaiting)
{
    fs::create_directory(m_Dir / "folder");
    // A pipe with no reader refuses a writer that does not wait; it is said to be no file.
    ASSERT_EQ(::mkfifo((m_Dir / "pipe").c_str(), 0644), 0);
    const struct {
        const char* name;
        int (*open)(const fs::path&);
    } openers[] = {
        {"append", [](const fs::path& path) { return platform::OpenFileForAppend(path); }},
        {"writing",
         [](const fs::path& path) {
             const int error = platform::ReplaceFileContent(path, "x");
             errno = error;
             return error == 0 ? 0 : -1;
         }},
    };
    for (const auto& opener : openers) {
        SCOPED_TRACE(opener.name);
        errno = 0;
        EXPECT_EQ(opener.open(m_Dir / "folder"), -1);
        EXPECT_EQ(errno, EISDIR);
        EXPECT_EQ(opener.open(m_Dir / "pipe"), -1);
        EXPECT_EQ(errno, FILE_E_NOT_REGULAR);
        EXPECT_EQ(TypeOf(m_Dir / "pipe"), fs::file_type::fifo);
        EXPECT_EQ(opener.open("/dev/null"), -1);
        EXPECT_EQ(errno, FILE_E_NOT_REGULAR);
    }
}

TEST_F(RegularFile, WriteWholeTakesEveryByteOrSaysWhyNot)
{
    const fs::path file = m_Dir / "whole.bin";
    const int fd = platform::OpenFileForAppend(file);
    ASSERT_GE(fd, 0);
    std::string bytes(3 << 20, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7);
    EXPECT_EQ(platform::WriteWhole(fd, bytes), 0);
    ::close(fd);
    EXPECT_EQ(platform::ReadRegularFile(file).bytes, bytes);
    // A full device and a descriptor that is not open give the system's reason.
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    EXPECT_EQ(platform::WriteWhole(full, "x"), ENOSPC);
    ::close(full);
    EXPECT_EQ(platform::WriteWhole(full, "x"), EBADF);
    EXPECT_EQ(platform::WriteWhole(full, ""), 0);
}

TEST_F(RegularFile, ReadRefusesADeviceAndWhatPassesTheLimit)
{
    fs::create_symlink("/dev/zero", m_Dir / "zero");
    const platform::RegularFileRead zero = platform::ReadRegularFile(m_Dir / "zero", 1u << 20);
    EXPECT_EQ(zero.failure, platform::RegularFileRead::Failure::NotRegular);
    EXPECT_EQ(zero.error, FILE_E_NOT_REGULAR);
    EXPECT_EQ(platform::ErrorText(zero.error), "это не обычный файл (именованный канал, устройство или сокет)");

    std::ofstream(m_Dir / "big", std::ios::binary) << std::string(100, 'x');
    const platform::RegularFileRead big = platform::ReadRegularFile(m_Dir / "big", 99);
    EXPECT_EQ(big.failure, platform::RegularFileRead::Failure::TooLarge);
    EXPECT_EQ(big.size, 100u);
    EXPECT_TRUE(big.bytes.empty());
    EXPECT_TRUE(platform::ReadRegularFile(m_Dir / "big", 100));
}

TEST_F(RegularFile, PrivateWriteReplacesTheFileAsTheOwnersOnly)
{
    const fs::path file = m_Dir / "saved.xml";
    std::ofstream(file, std::ios::binary) << "old";
    fs::permissions(file, fs::perms::all);
    // A temporary left by a crash, readable by all: it is left as it was, never written.
    std::ofstream(file.string() + ".new") << "left";
    fs::permissions(file.string() + ".new", fs::perms::all);
    const mode_t mask = ::umask(0);
    platform::FileWriteOptions secret;
    secret.secret = true;
    const int rc = platform::ReplaceFileContent(file, std::string("new\0bytes", 9), secret);
    ::umask(mask);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(platform::ReadRegularFile(file).bytes, std::string("new\0bytes", 9));
    EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(platform::ReadRegularFile(file.string() + ".new").bytes, "left");
    EXPECT_EQ(std::distance(fs::directory_iterator(m_Dir), fs::directory_iterator()), 2) << "no temporary left";

    // A folder in the way: the error, and the folder and no temporary left.
    fs::create_directory(m_Dir / "folder");
    EXPECT_EQ(platform::ReplaceFileContent(m_Dir / "folder", "x", secret), EISDIR);
    EXPECT_TRUE(fs::is_directory(m_Dir / "folder"));
    EXPECT_EQ(std::distance(fs::directory_iterator(m_Dir), fs::directory_iterator()), 3);
    // A link planted as the temporary is not written through.
    std::ofstream(m_Dir / "victim") << "keep";
    fs::create_symlink(m_Dir / "victim", m_Dir / "other.new");
    EXPECT_EQ(platform::ReplaceFileContent(m_Dir / "other", "x", secret), 0);
    EXPECT_EQ(platform::ReadRegularFile(m_Dir / "victim").bytes, "keep");
    EXPECT_EQ(platform::ReadRegularFile(m_Dir / "other").bytes, "x");
    EXPECT_TRUE(fs::is_symlink(m_Dir / "other.new"));
}

// Every kind of target, read by root and by an ordinary user who owns the files: the old
// content, or the reason, and nothing around it touched.
TEST(ReadingSide, ReadsEveryKindOrSaysWhyNotAndTouchesNothing)
{
    using platform::testing::TargetKind;
    const platform::testing::ScopedTempDir base("reading_side_");
    ::chmod(base.Path().c_str(), 0755); // the ordinary user reaches the cases
    const uid_t user = platform::testing::OtherUserThan(0);
    for (const bool asRoot : {true, false}) {
        if (!asRoot && !platform::testing::AnotherUserReaches(base.Path()))
            continue;
        for (const auto& [kind, name] : platform::testing::kTargetKinds) {
            SCOPED_TRACE(std::string(name) + (asRoot ? " as root" : " as an ordinary user"));
            const platform::testing::TargetOfKind target(kind, base.Path(), "Settings.conf", "old",
                                                         asRoot ? ::geteuid() : user);
            if (!target.Available())
                continue;
            const auto read = [&target] {
                const platform::RegularFileRead got = platform::ReadRegularFile(target.Name());
                return got ? (got.bytes == "old" ? 0 : -1) : got.error;
            };
            const int got = asRoot ? read() : platform::testing::RunAsUser(user, read).value_or(-2);
            EXPECT_EQ(got, platform::testing::ReadRefusalOf(kind, asRoot)) << platform::ErrorText(got);
            EXPECT_EQ(target.State(), target.Expected(std::nullopt));
        }
    }
}

// A secret is read only from a regular file, never through a link, of this user or root,
// granting nothing to others.
TEST(ReadingSide, ASecretIsReadOnlyFromAPrivateFileOfItsOwn)
{
    using platform::testing::TargetKind;
    const platform::testing::ScopedTempDir base("secret_read_");
    ::chmod(base.Path().c_str(), 0755); // the ordinary user reaches the cases
    const auto expected = [](TargetKind kind, bool asRoot) {
        switch (kind) {
        case TargetKind::Missing:
            return ENOENT;
        case TargetKind::LinkToRegular:
        case TargetKind::LinkToNothing:
        case TargetKind::LinkToFolder:
            return ELOOP;
        case TargetKind::ReadOnly:
        case TargetKind::ReadOnlyMount: // its 0644 cannot be made private there
            return static_cast<int>(FILE_E_SECRET_OPEN_TO_OTHERS);
        case TargetKind::OtherUsersFile:
            return static_cast<int>(FILE_E_SECRET_OTHER_OWNER);
        case TargetKind::OtherUsersPrivate:
            return asRoot ? static_cast<int>(FILE_E_SECRET_OTHER_OWNER) : EACCES;
        case TargetKind::Unreadable:
            return asRoot ? 0 : EACCES;
        default:
            return platform::testing::ReadRefusalOf(kind, asRoot);
        }
    };
    const uid_t user = platform::testing::OtherUserThan(0);
    for (const bool asRoot : {true, false}) {
        if (!asRoot && !platform::testing::AnotherUserReaches(base.Path()))
            continue;
        for (const auto& [kind, name] : platform::testing::kTargetKinds) {
            SCOPED_TRACE(std::string(name) + (asRoot ? " as root" : " as an ordinary user"));
            const platform::testing::TargetOfKind target(kind, base.Path(), "handheld.key", "old",
                                                         asRoot ? ::geteuid() : user);
            if (!target.Available())
                continue;
            // The kinds that are the user's plain files, made private as a key is.
            const bool keep = kind == TargetKind::ReadOnly || kind == TargetKind::Unreadable ||
                kind == TargetKind::OtherUsersFile || kind == TargetKind::OtherUsersPrivate;
            if (!keep && target.Content() && target.File().parent_path() != "/dev")
                ::chmod(target.File().c_str(), 0600);
            const auto read = [&target] {
                const platform::RegularFileRead got = platform::ReadSecretFile(target.Name(), 64);
                return got ? (got.bytes == "old" ? 0 : -1) : got.error;
            };
            const int got = asRoot ? read() : platform::testing::RunAsUser(user, read).value_or(-2);
            EXPECT_EQ(got, expected(kind, asRoot)) << platform::ErrorText(got);
        }
    }
    // Wider modes than 0600 and a larger file.
    const fs::path key = base.Path() / "key";
    for (const mode_t mode : {0640, 0604, 0620, 0602, 0700}) {
        SCOPED_TRACE(mode);
        std::ofstream(key, std::ios::binary | std::ios::trunc) << "old";
        ::chmod(key.c_str(), mode);
        const platform::RegularFileRead got = platform::ReadSecretFile(key, 64);
        EXPECT_EQ(got.error, mode == 0700 ? 0 : static_cast<int>(FILE_E_SECRET_OPEN_TO_OTHERS));
        EXPECT_EQ(got.bytes, mode == 0700 ? "old" : "");
    }
    std::ofstream(key, std::ios::binary | std::ios::trunc) << std::string(65, 'k');
    ::chmod(key.c_str(), 0600);
    EXPECT_EQ(platform::ReadSecretFile(key, 64).error, EFBIG);
}

} // namespace

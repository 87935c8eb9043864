#include "platform/file_writer.h"

#include "platform/error_text.h"
#include "platform/testsupport/target_kinds.h"
#include "platform/testsupport/test_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using platform::testing::TargetKind;
using platform::testing::TargetOfKind;

const std::string kOld = "old content\n";
// Larger than what is left on the full file system.
const std::string kNew = std::string(8192, 'n') + "\n";

// What each writer does to a target of each kind: 0 or the error code, for the user who runs
// the tests and for an ordinary user (the tests run as root where that can be had).
struct Row {
    TargetKind kind;
    int replace;
    int replaceAsUser;
    int append;
    int appendAsUser;
};

constexpr int kProtected = FILE_E_WRITE_PROTECTED;
constexpr int kNotRegular = FILE_E_NOT_REGULAR;
constexpr int kToNothing = FILE_E_LINK_TO_NOTHING;

const Row kRows[] = {
    {TargetKind::Missing, 0, 0, 0, 0},
    {TargetKind::Regular, 0, 0, 0, 0},
    {TargetKind::ReadOnly, kProtected, kProtected, kProtected, kProtected},
    {TargetKind::LinkToRegular, 0, 0, 0, 0},
    {TargetKind::LinkToNothing, kToNothing, kToNothing, kToNothing, kToNothing},
    {TargetKind::LinkToFolder, EISDIR, EISDIR, EISDIR, EISDIR},
    {TargetKind::HardLink, 0, 0, 0, 0},
    {TargetKind::Folder, EISDIR, EISDIR, EISDIR, EISDIR},
    {TargetKind::NamedPipe, kNotRegular, kNotRegular, kNotRegular, kNotRegular},
    {TargetKind::Device, kNotRegular, kNotRegular, kNotRegular, kNotRegular},
    {TargetKind::Socket, kNotRegular, kNotRegular, kNotRegular, kNotRegular},
    // Root may write it by its mode, and keeps its owner; an ordinary user may not.
    {TargetKind::OtherUsersFile, 0, kProtected, 0, kProtected},
    {TargetKind::LeftoverLink, 0, 0, 0, 0},
    {TargetKind::LeftoverOtherUsers, 0, 0, 0, 0},
    // The rename goes through; only the folder's sync cannot open it.
    {TargetKind::UnreadableFolder, 0, 0, 0, 0},
    {TargetKind::FullFileSystem, ENOSPC, ENOSPC, ENOSPC, ENOSPC},
    // No write bit: refused, root included.
    {TargetKind::Unreadable, kProtected, kProtected, kProtected, kProtected},
    {TargetKind::OtherUsersPrivate, 0, kProtected, 0, kProtected},
    {TargetKind::ReadOnlyMount, EROFS, EROFS, EROFS, EROFS},
};

const char* NameOf(TargetKind kind)
{
    for (const auto& k : platform::testing::kTargetKinds)
        if (k.kind == kind)
            return k.name;
    return "?";
}

class FileWriter : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::umask(022);
        m_Dir = platform::testing::UniqueTempDir("file_writer_");
        ::chmod(m_Dir.c_str(), 0755);
    }
    void TearDown() override { fs::remove_all(m_Dir); }

    // Runs `write` on a fresh target of every kind as `actor` and checks what came of it.
    void RunTable(bool asUser, bool append)
    {
        const uid_t actor = asUser ? 65534 : ::geteuid();
        for (const Row& row : kRows) {
            SCOPED_TRACE(NameOf(row.kind));
            const TargetOfKind target(row.kind, m_Dir, "image.bin", kOld, actor);
            if (!target.Available())
                continue;
            const auto write = [&] {
                return append ? platform::AppendToFile(target.Name(), kNew)
                              : platform::ReplaceFileContent(target.Name(), kNew);
            };
            const std::optional<int> got = asUser ? platform::testing::RunAsUser(actor, write) : write();
            ASSERT_TRUE(got.has_value());
            const int expected =
                append ? (asUser ? row.appendAsUser : row.append) : (asUser ? row.replaceAsUser : row.replace);
            EXPECT_EQ(*got, expected) << platform::ErrorText(*got);
            const bool existed = row.kind != TargetKind::Missing;
            if (expected != 0) {
                // A full file system may take a part of what is appended, never less than was there.
                if (target.Content()) {
                    EXPECT_EQ(append ? target.Content()->substr(0, kOld.size()) : *target.Content(), kOld)
                        << "the old file stays whole";
                }
                EXPECT_EQ(target.Others(), target.OthersBefore());
                continue;
            }
            EXPECT_EQ(target.Content(), append && existed ? kOld + kNew : kNew);
            if (!(append && row.kind == TargetKind::HardLink)) { // both names are one file
                EXPECT_EQ(target.Others(), target.OthersBefore()) << "nothing else is touched";
            }
            const int oldMode = row.kind == TargetKind::LinkToRegular ? 0640
                : row.kind == TargetKind::OtherUsersPrivate           ? 0600
                                                                      : 0644;
            EXPECT_EQ(target.Mode(), oldMode);
            const bool others = row.kind == TargetKind::OtherUsersFile || row.kind == TargetKind::OtherUsersPrivate;
            const uid_t owner = others ? platform::testing::OtherUserThan(actor) : actor;
            EXPECT_EQ(target.Owner(), owner);
        }
    }

    fs::path m_Dir;
};

TEST_F(FileWriter, ReplacesOnlyTheRegularFileANameLeadsTo) { RunTable(false, false); }

TEST_F(FileWriter, ReplacesAsAnOrdinaryUserOnlyWhatTheModeLets)
{
    if (!platform::testing::AnotherUserReaches(m_Dir))
        GTEST_SKIP() << "needs root, and a temporary folder another user may pass through";
    RunTable(true, false);
}

TEST_F(FileWriter, AppendsOnlyToTheRegularFileANameLeadsTo) { RunTable(false, true); }

// Where the system does not let an ordinary user give a file away: another user's file the
// user may write, in the user's own folder, is replaced and becomes the user's, its mode kept
// (0600 for a secret); an append keeps its owner.
TEST_F(FileWriter, AnotherUsersFileAnOrdinaryUserReplacesBecomesTheUsers)
{
    if (!platform::testing::AnotherUserReaches(m_Dir))
        GTEST_SKIP() << "needs root, and a temporary folder another user may pass through";
    const uid_t user = 65534;
    for (const bool secret : {false, true}) {
        for (const bool append : {false, true}) {
            SCOPED_TRACE(std::string(secret ? "secret " : "") + (append ? "append" : "replace"));
            const TargetOfKind target(TargetKind::OtherUsersFile, m_Dir, "image.bin", kOld, user);
            ASSERT_TRUE(target.Available());
            ASSERT_EQ(::chmod(target.File().c_str(), 0666), 0);
            const auto write = [&] {
                platform::FileWriteOptions options;
                options.secret = secret;
                return append ? platform::AppendToFile(target.Name(), kNew)
                              : platform::ReplaceFileContent(target.Name(), kNew, options);
            };
            EXPECT_EQ(platform::testing::RunAsUser(user, write), 0);
            EXPECT_EQ(target.Content(), append ? kOld + kNew : kNew);
            EXPECT_EQ(target.Owner(), append ? platform::testing::OtherUserThan(user) : user);
            EXPECT_EQ(target.Mode(), secret && !append ? 0600 : 0666);
            EXPECT_EQ(target.Others(), target.OthersBefore());
        }
    }
}

TEST_F(FileWriter, AppendsAsAnOrdinaryUserOnlyWhatTheModeLets)
{
    if (!platform::testing::AnotherUserReaches(m_Dir))
        GTEST_SKIP() << "needs root, and a temporary folder another user may pass through";
    RunTable(true, true);
}

// A file made once is made only where its name is free: whatever is there stays as it is.
TEST_F(FileWriter, CreatesOnlyWhereTheNameIsFree)
{
    platform::FileWriteOptions options;
    options.createOnly = true;
    options.secret = true;
    for (const auto& [kind, name] : platform::testing::kTargetKinds) {
        SCOPED_TRACE(name);
        const TargetOfKind target(kind, m_Dir, "handheld.key", kOld);
        if (!target.Available())
            continue;
        const bool free = kind == TargetKind::Missing;
        const int got = platform::ReplaceFileContent(target.Name(), kNew, options);
        EXPECT_EQ(got, free ? 0 : EEXIST) << platform::ErrorText(got);
        EXPECT_EQ(target.State(),
                  target.Expected(free ? std::optional<std::string_view>(kNew) : std::nullopt, 0644, true));
    }
}

// A job checks first what the writer would refuse, so that it fails before it starts.
TEST_F(FileWriter, TheCheckRefusesWhatTheWriterRefuses)
{
    for (const Row& row : kRows) {
        SCOPED_TRACE(NameOf(row.kind));
        const TargetOfKind target(row.kind, m_Dir, "image.bin", kOld);
        if (!target.Available())
            continue;
        const int foreseeable = row.replace == ENOSPC ? 0 : row.replace;
        EXPECT_EQ(platform::CheckFileWritable(target.Name()), foreseeable);
        EXPECT_EQ(target.Others(), target.OthersBefore());
        if (target.Content()) {
            EXPECT_EQ(*target.Content(), kOld);
        }
    }
}

TEST_F(FileWriter, TheCheckRefusesAFolderTheUserMayNotWrite)
{
    if (!platform::testing::AnotherUserReaches(m_Dir))
        GTEST_SKIP() << "needs root, and a temporary folder another user may pass through";
    const TargetOfKind target(TargetKind::Regular, m_Dir, "image.bin", kOld, 65534);
    ::chmod(target.Folder().c_str(), 0555);
    EXPECT_EQ(
        platform::testing::RunAsUser(65534, [&] { return platform::CheckFileWritable(target.Folder() / "new.bin"); }),
        EACCES);
    ::chmod(target.Folder().c_str(), 0755);
}

// The program's own files and the job's inputs, by any name that leads to them.
TEST_F(FileWriter, RefusesOwnFilesAndInputsOfTheJob)
{
    const fs::path input = m_Dir / "script.scr";
    std::ofstream(input) << kOld;
    fs::create_symlink(input, m_Dir / "link.scr");
    fs::create_hard_link(input, m_Dir / "other.scr");
    const auto identity = platform::IdentityOf(input);
    ASSERT_TRUE(identity);
    platform::FileWriteOptions options;
    options.inputs = std::span(&*identity, 1);
    for (const char* name : {"script.scr", "link.scr", "other.scr"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(platform::CheckFileWritable(m_Dir / name, options), FILE_E_JOB_INPUT);
        EXPECT_EQ(platform::ReplaceFileContent(m_Dir / name, kNew, options), FILE_E_JOB_INPUT);
    }

    // A log held open for writing, and a file mapped as a library is.
    const fs::path log = m_Dir / "run.log";
    const int fd = platform::OpenFileForAppend(log);
    ASSERT_GE(fd, 0);
    const fs::path library = m_Dir / "library.so";
    std::ofstream(library) << kOld;
    const int libraryFd = ::open(library.c_str(), O_RDONLY | O_CLOEXEC);
    void* mapped = ::mmap(nullptr, kOld.size(), PROT_READ, MAP_PRIVATE, libraryFd, 0);
    ::close(libraryFd);
    ASSERT_NE(mapped, MAP_FAILED);
    EXPECT_EQ(platform::ReplaceFileContent(log, kNew), FILE_E_OWN_FILE);
    EXPECT_EQ(platform::ReplaceFileContent(library, kNew), FILE_E_OWN_FILE);
    EXPECT_EQ(platform::CheckFileWritable("/proc/self/exe"), FILE_E_OWN_FILE);
    ::munmap(mapped, kOld.size());
    ::close(fd);
    EXPECT_EQ(platform::ReadRegularFile(library).bytes, kOld);
    EXPECT_EQ(platform::ReplaceFileContent(log, kNew), 0) << "closed, it is a file like any other";
    for (const char* name : {"script.scr", "link.scr", "other.scr"})
        EXPECT_EQ(platform::ReadRegularFile(m_Dir / name).bytes, kOld);
}

TEST_F(FileWriter, ASecretIsTheOwnersOnlyFromTheStart)
{
    const TargetOfKind target(TargetKind::Regular, m_Dir, "Param.XML", kOld);
    platform::FileWriteOptions options;
    options.secret = true;
    EXPECT_EQ(platform::ReplaceFileContent(target.Name(), kNew, options), 0);
    EXPECT_EQ(target.Mode(), 0600);
    EXPECT_EQ(platform::ReplaceFileContent(m_Dir / "fresh.xml", kNew, options), 0);
    struct stat info { };
    ASSERT_EQ(::stat((m_Dir / "fresh.xml").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(platform::ReplaceFileContent(m_Dir / "plain.txt", kNew), 0);
    ASSERT_EQ(::stat((m_Dir / "plain.txt").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0644u) << "a new file takes the mode asked, less the umask";
}

// A name the program keeps for itself is replaced only while it is its own plain file.
TEST_F(FileWriter, AnOwnNameIsReplacedOnlyWhenItIsThePlainFileLeftBefore)
{
    platform::FileWriteOptions options;
    options.ownPlainFileOnly = true;
    const struct {
        TargetKind kind;
        int expected;
    } rows[] = {
        {TargetKind::Missing, 0},
        {TargetKind::Regular, 0},
        {TargetKind::LinkToRegular, FILE_E_NOT_OWN_LEFTOVER},
        {TargetKind::LinkToNothing, FILE_E_NOT_OWN_LEFTOVER},
        {TargetKind::HardLink, FILE_E_NOT_OWN_LEFTOVER},
        {TargetKind::OtherUsersFile, FILE_E_NOT_OWN_LEFTOVER},
        {TargetKind::NamedPipe, FILE_E_NOT_OWN_LEFTOVER},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(NameOf(row.kind));
        const TargetOfKind target(row.kind, m_Dir, "image.bin.partial", kOld);
        if (!target.Available())
            continue;
        EXPECT_EQ(platform::ReplaceFileContent(target.Name(), kNew, options), row.expected);
        EXPECT_EQ(target.Others(), target.OthersBefore());
        if (row.expected != 0 && target.Content()) {
            EXPECT_EQ(*target.Content(), kOld);
        }
    }
}

TEST_F(FileWriter, RefusalsReadAsWords)
{
    for (const int code :
         {FILE_E_WRITE_PROTECTED, FILE_E_OWN_FILE, FILE_E_JOB_INPUT, FILE_E_LINK_TO_NOTHING, FILE_E_NOT_OWN_LEFTOVER}) {
        const std::string text = platform::ErrorText(code);
        EXPECT_EQ(text.rfind("неизвестная ошибка", 0), std::string::npos) << text;
        EXPECT_NE(text, platform::ErrorText(FILE_E_NOT_REGULAR));
    }
    EXPECT_NE(platform::ErrorText(FILE_E_WRITE_PROTECTED).find("защищён от записи"), std::string::npos);
}

} // namespace

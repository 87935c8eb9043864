#include "core/crypto/key_file.h"
#include "platform/testsupport/test_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

const std::string kDigits = "000102030405060708090a0B0c0D0e0F";
const crypto::KeyFileBytes kKey = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                                   0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F};

class KeyFile : public ::testing::Test {
protected:
    void SetUp() override { m_Dir = platform::testing::UniqueTempDir("zorv_keyfile_"); }
    void TearDown() override { fs::remove_all(m_Dir); }

    std::string Write(const std::string& content, mode_t mode)
    {
        const auto path = (m_Dir / "key").string();
        fs::remove(path);
        std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
        ::chmod(path.c_str(), mode);
        return path;
    }
    // Gives the file to `owner` (-1: left to the user who runs the test); false when this user
    // may not.
    static bool Own(const std::string& path, int owner)
    {
        return owner < 0 || ::chown(path.c_str(), static_cast<uid_t>(owner), static_cast<gid_t>(-1)) == 0;
    }

    fs::path m_Dir;
};

// The file's content, mode and owner, and whether it gives the key.
TEST_F(KeyFile, TakesThirtyTwoDigitsBetweenWhiteSpaceOnly)
{
    constexpr int kNobody = 65534;
    const int self = static_cast<int>(::geteuid());
    struct Row {
        const char* name;
        std::string content;
        mode_t mode;
        bool accepted;
        int owner = -1;
    } rows[] = {
        {"digits alone", kDigits, 0600, true},
        {"digits and a line end", kDigits + "\n", 0600, true},
        {"digits and CR LF", kDigits + "\r\n", 0600, true},
        {"blanks and tabs around", "  \t" + kDigits + " \t ", 0600, true},
        {"line ends before", "\n\n\r\n" + kDigits, 0600, true},
        {"read-only for the owner", kDigits, 0400, true},
        {"white space past 128 bytes", kDigits + std::string(300, '\n'), 0600, true},
        {"up to the cap", std::string(crypto::kKeyFileCap - kDigits.size(), ' ') + kDigits, 0600, true},
        {"one byte over the cap", std::string(crypto::kKeyFileCap - kDigits.size() + 1, ' ') + kDigits, 0600, false},
        {"Z after 96 line ends", kDigits + std::string(96, '\n') + std::string(72, 'Z'), 0600, false},
        {"a digit after 96 line ends", kDigits + std::string(96, '\n') + "0", 0600, false},
        {"16 raw bytes", std::string("\0\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C\x0D\x0E\x0F", 16), 0600,
         false},
        {"31 digits", kDigits.substr(1), 0600, false},
        {"33 digits", kDigits + "0", 0600, false},
        {"a blank inside", kDigits.substr(0, 10) + " " + kDigits.substr(10), 0600, false},
        {"a letter past f", "g" + kDigits.substr(1), 0600, false},
        {"a 0x prefix", "0x" + kDigits, 0600, false},
        {"a NUL after the digits", kDigits + std::string(1, '\0'), 0600, false},
        {"empty", "", 0600, false},
        {"white space only", std::string(64, ' '), 0600, false},
        {"readable by the group", kDigits, 0640, false},
        {"writable by others", kDigits, 0602, false},
        {"owned by another user", kDigits, 0600, false, self == kNobody ? 1 : kNobody},
        {"owned by root", kDigits, 0600, true, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        crypto::KeyFileBytes key{};
        key.fill(0xA5);
        std::string error;
        const std::string path = Write(row.content, row.mode);
        if (!Own(path, row.owner)) {
            std::printf("row \"%s\" needs a user who may give files away; not run\n", row.name);
            continue;
        }
        const bool read = crypto::ReadKeyFile(path, "Файл ключа", key, error);
        EXPECT_EQ(read, row.accepted) << error;
        if (row.accepted) {
            EXPECT_EQ(key, kKey);
            continue;
        }
        crypto::KeyFileBytes untouched{};
        untouched.fill(0xA5);
        EXPECT_EQ(key, untouched);
        EXPECT_EQ(error.rfind("Файл ключа " + (m_Dir / "key").string(), 0), 0u) << error;
        EXPECT_EQ(error.find("0405060708"), std::string::npos) << error; // never the content
    }
}

TEST_F(KeyFile, RefusesWhatIsNoRegularFileWithoutWaiting)
{
    const std::string pipe = (m_Dir / "pipe").string();
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    ASSERT_EQ(::symlink(Write(kDigits, 0600).c_str(), (m_Dir / "link").c_str()), 0);
    struct Row {
        const char* name;
        std::string path;
    } rows[] = {
        {"named pipe without a writer", pipe},
        {"folder", m_Dir.string()},
        {"device", "/dev/null"},
        {"symbolic link", (m_Dir / "link").string()},
        {"missing", (m_Dir / "none").string()},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        crypto::KeyFileBytes key{};
        std::string error;
        EXPECT_FALSE(crypto::ReadKeyFile(row.path, "Файл ключа", key, error));
        EXPECT_NE(error.find(row.path), std::string::npos) << error;
    }
}

} // namespace

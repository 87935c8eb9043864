#include "kvintor/link/password.h"
#include "platform/testsupport/test_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// The published IDEA vector's key: 0001 0002 ... 0008.
CIdeaKey VectorKey()
{
    const std::uint8_t k[16] = {0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8};
    CIdeaKey key;
    key.Set(k);
    return key;
}

TEST(PasswordBytes, PublishedVectorEmptyAndTruncation)
{
    const CIdeaKey key = VectorKey();
    // Block 0000 0001 0002 0003 enciphers to 11FB ED2B 0198 6DE5.
    const std::string text("\0\0\0\x01\0\x02\0\x03", 8);
    EXPECT_EQ(PasswordBytes(text, key), (std::array<std::uint8_t, 4>{0x11, 0xFB, 0xED, 0x2B}));
    EXPECT_EQ(PasswordBytes("", key), (std::array<std::uint8_t, 4>{0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(PasswordBytes("abcdefghij", key), PasswordBytes("abcdefgh", key));
    EXPECT_NE(PasswordBytes("abcdefgh", key), PasswordBytes("abcdefg", key));
    // Cyrillic goes in windows-1251: one byte a letter, so 8 letters fill the block.
    EXPECT_EQ(PasswordBytes("пароль12345", key), PasswordBytes("пароль12", key));
}

TEST(PasswordBytes, LeadingZeroOrFFIsWrittenAsOne)
{
    const CIdeaKey key = VectorKey();
    int replaced = 0;
    for (int i = 0; i < 2000 && replaced < 2; ++i) {
        const std::string text = "p" + std::to_string(i);
        std::uint8_t block[8] = {};
        std::copy(text.begin(), text.end(), block);
        std::uint8_t raw[8];
        key.Encrypt(block, raw, 1);
        const auto bytes = PasswordBytes(text, key);
        if (raw[0] == 0x00 || raw[0] == 0xFF) {
            EXPECT_EQ(bytes[0], 0x01) << text;
            ++replaced;
        } else {
            EXPECT_EQ(bytes[0], raw[0]);
        }
        EXPECT_EQ(bytes[1], raw[1]);
    }
    EXPECT_GT(replaced, 0);
}

struct KeyDir : ::testing::Test {
    KeyDir() { dir = platform::testing::UniqueTempDir("kv_key_"); }
    ~KeyDir() override { fs::remove_all(dir); }
    fs::path Write(const std::string& name, const std::string& content, mode_t mode)
    {
        const fs::path p = dir / name;
        std::ofstream(p, std::ios::binary) << content;
        ::chmod(p.c_str(), mode);
        return p;
    }
    fs::path dir;
};

// The password key file is read as every key file is: the digits with white space around
// them, the whole file, regular files only, without waiting on a pipe.
TEST_F(KeyDir, KeyFileMustBePrivateAndHoldThirtyTwoDigits)
{
    const std::string digits = "00010002000300040005000600070008";
    const fs::path pipe = dir / "pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    struct Row {
        const char* name;
        fs::path file;
        bool accepted;
    };
    const Row rows[] = {
        {"digits and a line end", Write("hex", digits + "\n", 0600), true},
        {"blanks around", Write("blanks", "  " + digits + " \t\n", 0400), true},
        {"a line end before", Write("before", "\r\n" + digits, 0600), true},
        {"Z past the first 128 bytes", Write("z", digits + std::string(96, '\n') + std::string(72, 'Z'), 0600), false},
        {"16 raw bytes", Write("raw", std::string("\0\x01\0\x02\0\x03\0\x04\0\x05\0\x06\0\x07\0\x08", 16), 0600),
         false},
        {"readable by the group", Write("group", digits, 0640), false},
        {"not hexadecimal", Write("text", "0001000200030004000500060007000Z", 0600), false},
        {"too short", Write("short", "0001", 0600), false},
        {"a named pipe", pipe, false},
        {"a folder", dir, false},
        {"missing", dir / "none", false},
        {"not set", fs::path(), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::string error;
        const auto key = LoadPasswordKey(row.file, error);
        EXPECT_EQ(key.has_value(), row.accepted) << error;
        if (key) {
            EXPECT_EQ(key->EncryptionKeys(), VectorKey().EncryptionKeys());
            continue;
        }
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(error.find("0001000200030004"), std::string::npos); // never the key
    }
}

TEST(PasswordKeyFile, EnvironmentBeforeSetting)
{
    EXPECT_EQ(PasswordKeyFile("/run/key", "/etc/key"), "/run/key");
    EXPECT_EQ(PasswordKeyFile(nullptr, "/etc/key"), "/etc/key");
    EXPECT_EQ(PasswordKeyFile("", ""), "");
}

} // namespace

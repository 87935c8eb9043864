#include "core/crypto/link_key.h"

#include "platform/codepage.h"
#include "platform/testsupport/stack_scan.h"
#include "platform/testsupport/test_dir.h"

#include <gtest/gtest.h>

#include <malloc.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>

// Every block given back to the heap is searched for the bytes a test watches for, while it
// watches: a copy of a password in a buffer given up unwiped is found there.
namespace {
std::atomic<const std::string*> g_Watched{nullptr};
std::atomic<int> g_FreedHolding{0};

void NoteFreed(void* p) noexcept
{
    const std::string* watched = g_Watched.load();
    if (p == nullptr || watched == nullptr || watched->empty())
        return;
    const std::size_t size = malloc_usable_size(p);
    if (memmem(p, size, watched->data(), watched->size()) != nullptr)
        ++g_FreedHolding;
}
} // namespace

void* operator new(std::size_t n)
{
    if (void* p = std::malloc(n == 0 ? 1 : n))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept
{
    NoteFreed(p);
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    NoteFreed(p);
    std::free(p);
}

namespace {

using platform::testing::Holds;
using platform::testing::LeaveOnStack;
using platform::testing::RunOnStack;

// Whether any six bytes in a row of the text, from its second on, are on the stack: a string
// moved from keeps all but its first, and a thread's end may write over part of a copy.
bool HoldsAPart(const std::uint8_t* stack, std::size_t size, const std::string& text)
{
    for (std::size_t at = 1; at + 6 <= text.size(); ++at)
        if (Holds(stack, size, text.data() + at, 6))
            return true;
    return false;
}

const LinkKeyBase kTestBase = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                               0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F};

TEST(LinkKey, VectorsOverTheTestBase)
{
    struct Row {
        const char* user;
        const char* password;
        LinkKey key;
    } rows[] = {
        {"", "", kTestBase},
        {"user",
         "pass",
         {0x75, 0x72, 0x67, 0x71, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x7C, 0x6C, 0x7D, 0x7C}},
        {"ABCDEFGHIJKLMNOPQ",
         "x",
         {0x10, 0x43, 0x41, 0x47, 0x41, 0x43, 0x41, 0x4F, 0x41, 0x43, 0x41, 0x47, 0x41, 0x43, 0x41, 0x27}},
        {"Диспетчер",
         "Пароль1",
         {0xC4, 0xE9, 0xF3, 0xEC, 0xE1, 0xF7, 0xF1, 0xE2, 0xF8, 0xC6, 0xEA, 0xFB, 0xE2, 0xE6, 0xF2, 0x3E}},
        {"",
         "0123456789abcdef",
         {0x30, 0x30, 0x30, 0x30, 0x30, 0x30, 0x30, 0x30, 0x30, 0x30, 0x6B, 0x69, 0x6F, 0x69, 0x6B, 0x69}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.user) + "/" + row.password);
        EXPECT_EQ(MakeLinkKey(row.user, row.password, kTestBase), row.key);
    }
}

TEST(LinkKey, PasswordBytesGoInFromTheBack)
{
    const LinkKeyBase zero{};
    const LinkKey one = MakeLinkKey("", "z", zero);
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ(one[static_cast<std::size_t>(i)], 0) << i;
    EXPECT_EQ(one[15], 'z');
    // Seventeen characters wrap: the first and the last both land on byte 15.
    const LinkKey seventeen = MakeLinkKey("", "ab234567890123456", zero);
    EXPECT_EQ(seventeen[15], 'a' ^ '6');
    EXPECT_EQ(seventeen[0], 'b');
}

TEST(LinkKey, CharactersOutsideTheCodePageCountOnceAsQuestionMark)
{
    const LinkKeyBase zero{};
    // U+4E2D has no windows-1251 byte.
    EXPECT_EQ(MakeLinkKey("中a", "", zero), MakeLinkKey("?a", "", zero));
    EXPECT_FALSE(IsLinkKeyText("中"));
    EXPECT_TRUE(IsLinkKeyText("Пароль"));
}

// Neither the user name's nor the password's windows-1251 bytes stay behind, from the key or
// from the check of what was typed: not on the stack (a short text lives inside its string),
// not in a buffer given back to the heap.
TEST(LinkKey, LeavesNoCopyOfTheTextsBytes)
{
    constexpr std::size_t kStack = 256 * 1024;
    void* mapped = mmap(nullptr, kStack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mapped, MAP_FAILED);
    auto* stack = static_cast<std::uint8_t*>(mapped);
    struct Row {
        const char* name;
        const char* user;
        const char* password;
    } rows[] = {
        {"a short Cyrillic password", "", "Пароль1"},
        {"fifteen bytes, the longest kept inside", "", "Qz7#Kp2!Vm9$Lx4"},
        {"a long password", "", "Длинный пароль диспетчера 2026"},
        {"a short user name", "Диспетчер", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const char* text = row.user[0] != '\0' ? row.user : row.password;
        const std::string needle = platform::Utf8ToCp1251(text).text;
        ASSERT_GE(needle.size(), 7u);

        // The control: what is left unwiped is found.
        std::memset(stack, 0, kStack);
        RunOnStack(stack, kStack,
                   [&] { LeaveOnStack(reinterpret_cast<const std::uint8_t*>(needle.data()), needle.size()); });
        ASSERT_TRUE(HoldsAPart(stack, kStack, needle));

        std::memset(stack, 0, kStack);
        LinkKey key{};
        g_FreedHolding = 0;
        g_Watched = &needle;
        bool keyText = false;
        RunOnStack(stack, kStack, [&] {
            key = MakeLinkKey(row.user, row.password, kTestBase);
            keyText = IsLinkKeyText(text); // as a dialog checks what was typed
        });
        g_Watched = nullptr;
        EXPECT_NE(key, kTestBase);
        EXPECT_TRUE(keyText);
        EXPECT_FALSE(HoldsAPart(stack, kStack, needle));
        EXPECT_EQ(g_FreedHolding.load(), 0);
    }
    munmap(mapped, kStack);
}

class KeyBaseFile : public ::testing::Test {
protected:
    void SetUp() override { m_Dir = platform::testing::UniqueTempDir("zorv_keybase_"); }
    void TearDown() override { std::filesystem::remove_all(m_Dir); }

    std::string Write(const std::string& content, mode_t mode)
    {
        const auto path = (m_Dir / "base").string();
        std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
        ::chmod(path.c_str(), mode);
        return path;
    }

    std::filesystem::path m_Dir;
};

TEST_F(KeyBaseFile, ReadsThirtyTwoHexDigits)
{
    LinkKeyBase base{};
    std::string error;
    ASSERT_TRUE(LoadKeyBase(Write("000102030405060708090a0B0c0D0e0F\n", 0600), base, error)) << error;
    EXPECT_EQ(base, kTestBase);
}

TEST_F(KeyBaseFile, TakesWhiteSpaceOfAnyLengthAroundTheDigits)
{
    const std::string digits = "000102030405060708090a0B0c0D0e0F";
    struct Row {
        const char* name;
        std::string content;
    } rows[] = {
        {"trailing blanks to 128 bytes", digits + std::string(95, ' ') + "\n"},
        {"trailing blanks past 128 bytes", digits + std::string(300, ' ') + "\r\n"},
        {"leading lines and tabs", std::string(200, '\n') + "\t" + digits},
        {"up to the cap", std::string(kKeyBaseFileCap - digits.size() - 1, ' ') + digits + "\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        LinkKeyBase base{};
        std::string error;
        EXPECT_TRUE(LoadKeyBase(Write(row.content, 0600), base, error)) << error;
        EXPECT_EQ(base, kTestBase);
    }
}

TEST_F(KeyBaseFile, RefusesBadFilesWithoutShowingTheContent)
{
    struct Row {
        const char* name;
        std::string content;
        mode_t mode;
    } rows[] = {
        {"readable by the group", "000102030405060708090a0b0c0d0e0f", 0640},
        {"too short", "000102030405060708090a0b0c0d0e", 0600},
        {"too long", "000102030405060708090a0b0c0d0e0f00", 0600},
        {"not hex", "zz0102030405060708090a0b0c0d0e0f", 0600},
        {"blank inside", "00010203 0405060708090a0b0c0d0e0f", 0600},
        {"empty", "", 0600},
        {"blanks only", std::string(300, ' '), 0600},
        {"digits after long blanks", "00" + std::string(200, ' ') + "0102030405060708090a0b0c0d0e0f", 0600},
        {"over the cap", "000102030405060708090a0b0c0d0e0f" + std::string(kKeyBaseFileCap, ' '), 0600},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        LinkKeyBase base = kTestBase;
        std::string error;
        EXPECT_FALSE(LoadKeyBase(Write(row.content, row.mode), base, error));
        EXPECT_EQ(base, kTestBase);
        EXPECT_FALSE(error.empty());
        if (row.content.size() > 8) {
            EXPECT_EQ(error.find(row.content.substr(2, 8)), std::string::npos);
        }
    }
    LinkKeyBase base{};
    std::string error;
    EXPECT_FALSE(LoadKeyBase((m_Dir / "missing").string(), base, error));
    EXPECT_FALSE(LoadKeyBase(m_Dir.string(), base, error));
    // A named pipe is refused at once, not waited on.
    const std::string pipe = (m_Dir / "pipe").string();
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_FALSE(LoadKeyBase(pipe, base, error));
    EXPECT_NE(error.find("не является обычным файлом"), std::string::npos) << error;
}

} // namespace

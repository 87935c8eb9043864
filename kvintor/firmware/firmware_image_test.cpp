#include "kvintor/firmware/firmware_image.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <fstream>

#include "core/bus/error_xml.h"
#include "platform/hresult.h"
#include "platform/testsupport/test_dir.h"

namespace {

class FirmwareImageTest : public ::testing::Test {
protected:
    void SetUp() override { m_Dir = platform::testing::UniqueTempDir("zorv-fw-"); }
    void TearDown() override { std::filesystem::remove_all(m_Dir); }

    std::filesystem::path Write(const std::string& name, std::size_t size)
    {
        const auto path = m_Dir / name;
        std::ofstream out(path, std::ios::binary);
        for (std::size_t i = 0; i < size; ++i)
            out.put(static_cast<char>(i & 0xFF));
        return path;
    }

    static ErrorXML ReadError(const std::filesystem::path& path)
    {
        try {
            FirmwareImage::Read(path);
        } catch (const ErrorXML& e) {
            return e;
        }
        ADD_FAILURE() << "no error for " << path;
        return ErrorXML("", 0);
    }

    std::filesystem::path m_Dir;
};

TEST_F(FirmwareImageTest, FragmentsOf32Bytes)
{
    const auto image = FirmwareImage::Read(Write("a.B21", 96));
    EXPECT_EQ(image.FragmentCount(), 3);
    EXPECT_EQ(image.Fragment(1)[0], 32);
    EXPECT_EQ(image.Fragment(2)[31], 95);
    EXPECT_EQ(FirmwareImage::Read(Write("one.B21", 32)).FragmentCount(), 1);
}

TEST_F(FirmwareImageTest, RefusedFiles)
{
    const auto odd = ReadError(Write("odd.B21", 33));
    EXPECT_EQ(odd.Text(), "Длина файла образа микропрограммы не кратна 32");

    // 14-bit fragment numbers reach 524,288 bytes.
    EXPECT_EQ(FirmwareImage::Read(Write("max.B21", 524288)).FragmentCount(), 16384);
    const auto big = ReadError(Write("big.B21", 524288 + 32));
    EXPECT_EQ(big.Text(), "Длина файла образа микропрограммы больше 524288 байт");

    const auto missing = ReadError(m_Dir / "missing.B21");
    EXPECT_EQ(missing.Text(), "Ошибка при открытии файла " + (m_Dir / "missing.B21").string());
    EXPECT_EQ(missing.Code(), ENOENT);

    const auto folder = ReadError(m_Dir);
    EXPECT_EQ(folder.Text(), "Ошибка при открытии файла " + m_Dir.string());
}

TEST_F(FirmwareImageTest, NamedPipeIsRefusedAtOnce)
{
    const auto fifo = m_Dir / "pipe.B21";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto e = ReadError(fifo); // would block forever in a plain open
    EXPECT_EQ(e.Text(), "Ошибка при открытии файла " + fifo.string());
    EXPECT_EQ(e.Code(), FILE_E_NOT_REGULAR);
}

TEST(FirmwareNames, ExtensionFilterAndFolder)
{
    EXPECT_EQ(FirmwareExtension(0x21), ".B21");
    EXPECT_EQ(FirmwareExtension(10), ".B0A");
    EXPECT_EQ(FirmwareFilter(0xAB), "Образы микропрограмм(*.BAB)");
    const platform::testing::ScopedTempDir temp("zorv-fw-folder-");
    const std::filesystem::path here = temp.Path();
    EXPECT_EQ(FirmwareFolder("", "/opt/kv"), std::filesystem::path("/opt/kv"));
    EXPECT_EQ(FirmwareFolder(here, "/opt/kv"), here);
    EXPECT_EQ(FirmwareFolder(here / "no-such-folder", "/opt/kv"), std::filesystem::path("/opt/kv"));
    EXPECT_EQ(FirmwareFolder("/dev/null", "/opt/kv"), std::filesystem::path("/opt/kv")); // not a folder
}

} // namespace

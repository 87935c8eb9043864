#include "platform/port_list.h"
#include "platform/named_lock.h"
#include "platform/testsupport/test_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

struct TempDir {
    TempDir() { path = platform::testing::UniqueTempDir("zorv_ports_"); }
    ~TempDir() { fs::remove_all(path); }
    fs::path path;
};

bool OnlyTtyS1(const std::string& device) { return device == "/dev/ttyS1"; }

TEST(ListSerialPorts, TakesDevicesWithHardwareInNaturalOrder)
{
    TempDir sys;
    for (const char* name : {"ttyS0", "ttyS1", "ttyUSB10", "ttyUSB2", "ttyACM0", "tty1", "ptmx"}) {
        fs::create_directories(sys.path / name);
        if (std::string(name) != "tty1" && std::string(name) != "ptmx")
            fs::create_directories(sys.path / name / "device");
    }
    const auto ports = platform::ListSerialPorts(sys.path, &OnlyTtyS1);
    const std::vector<std::string> want = {"/dev/ttyACM0", "/dev/ttyS1", "/dev/ttyUSB2", "/dev/ttyUSB10"};
    EXPECT_EQ(ports, want);
}

TEST(ListSerialPorts, MissingClassFolderGivesNone)
{
    EXPECT_TRUE(platform::ListSerialPorts("/nonexistent/class/tty", &OnlyTtyS1).empty());
}

TEST(NaturalLess, DigitRunsCompareByValue)
{
    EXPECT_TRUE(platform::NaturalLess("ttyS2", "ttyS10"));
    EXPECT_FALSE(platform::NaturalLess("ttyS10", "ttyS2"));
    EXPECT_TRUE(platform::NaturalLess("ttyACM0", "ttyS0"));
    EXPECT_FALSE(platform::NaturalLess("ttyS1", "ttyS1"));
}

TEST(NamedLock, ExcludesWithinOneProcessAndFreesOnUnlock)
{
    TempDir dir;
    platform::NamedLock a(dir.path / "locks", "page_3");
    platform::NamedLock b(dir.path / "locks", "page_3");
    platform::NamedLock other(dir.path / "locks", "page_4");
    ASSERT_TRUE(a.TryLock());
    EXPECT_FALSE(b.TryLock());
    EXPECT_TRUE(other.TryLock());
    a.Unlock();
    EXPECT_TRUE(b.TryLock());
}

} // namespace

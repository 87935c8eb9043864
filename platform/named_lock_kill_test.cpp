#include "platform/named_lock.h"
#include "platform/testsupport/test_dir.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platform {
namespace {

class NamedLockTest : public ::testing::Test {
protected:
    void SetUp() override { m_Dir = platform::testing::UniqueTempDir("zorv-lock-"); }
    void TearDown() override { std::filesystem::remove_all(m_Dir); }
    std::filesystem::path m_Dir;
};

TEST_F(NamedLockTest, AKilledHolderFreesItsLock)
{
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        NamedLock lock(m_Dir, "page");
        const char c = lock.TryLock() ? 'y' : 'n';
        (void)::write(ready[1], &c, 1);
        ::pause();
        ::_exit(0);
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    EXPECT_FALSE(NamedLock(m_Dir, "page").TryLock());
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    EXPECT_TRUE(NamedLock(m_Dir, "page").TryLock());
    ::close(ready[0]);
    ::close(ready[1]);
}

TEST_F(NamedLockTest, UnusableFolderIsRefusedNotAHang)
{
    NamedLock lock("/proc/no-such-folder", "x");
    EXPECT_FALSE(lock.TryLock());
}

} // namespace
} // namespace platform

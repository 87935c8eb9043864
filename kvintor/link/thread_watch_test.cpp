#include "kvintor/link/thread_watch.h"

#include "kvintor/link/bus_logs.h"
#include "platform/codepage.h"
#include "platform/testsupport/test_wait.h"
#include "platform/testsupport/test_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>

namespace {

TEST(JoinReporting, ReportsEveryIntervalInTheErrorLog)
{
    const std::filesystem::path root = platform::testing::UniqueTempDir("kv_watch_");
    platform::ManualClock clock;
    CBadLog log(clock);
    ASSERT_TRUE(log.Open(root));
    std::atomic<bool> release{false};
    platform::WatchedThread t;
    int error = 0;
    ASSERT_TRUE(t.Start([&] { release.wait(false); }, error));
    std::thread joiner(
        [&] { kvintor::JoinReporting(t, "CQueueOut(3)::m_hPutThread", &log, clock, std::chrono::seconds(31)); });
    const std::string line = platform::Utf8ToCp1251("CQueueOut(3)::m_hPutThread - поток не завершается\n").text;
    const auto lines = [&] {
        std::ifstream in(root / "BadTool" / "B0000001.Log", std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        const std::string text = s.str();
        int n = 0;
        for (auto at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
            ++n;
        return n;
    };
    ASSERT_TRUE(clock.WaitForSleepers(1));
    clock.Advance(std::chrono::seconds(30));
    EXPECT_EQ(lines(), 0); // not before 31 s
    for (int i = 1; i <= 2; ++i) {
        // Asleep again on its next report time before time moves on.
        ASSERT_TRUE(clock.WaitForSleepers(1));
        clock.Advance(std::chrono::seconds(i == 1 ? 1 : 31));
        ASSERT_TRUE(platform::testing::Eventually([&] { return lines() == i; }));
    }
    release = true;
    release.notify_all();
    joiner.join();
    EXPECT_EQ(lines(), 2);
    std::filesystem::remove_all(root);
}

TEST(JoinReporting, AnEndedOrNeverStartedThreadWithoutALogReturns)
{
    platform::WatchedThread never;
    kvintor::JoinReporting(never, "never", nullptr, platform::SystemClock::Instance(), std::chrono::seconds(31));
    platform::WatchedThread quick;
    int error = 0;
    ASSERT_TRUE(quick.Start([] {}, error));
    kvintor::JoinReporting(quick, "quick", nullptr, platform::SystemClock::Instance(), std::chrono::seconds(31));
    EXPECT_FALSE(quick.Running());
}

} // namespace

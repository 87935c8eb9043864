#include "platform/shared_processor.h"
#include "platform/testsupport/test_processor.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>

#include <thread>
#include <vector>

namespace {

using platform::testing::OnlyProcessorOfThisThread;

TEST(SharedProcessor, ThreadsThatJoinRunOnTheFirstOnesProcessor)
{
    platform::SharedProcessor share;
    EXPECT_EQ(share.Processor(), -1);
    std::vector<int> seen(4, -2);
    std::vector<int> policy(4, -1);
    std::vector<bool> joined(4, false);
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&, i] {
            joined[i] = share.Join();
            seen[i] = OnlyProcessorOfThisThread();
            policy[i] = sched_getscheduler(0);
        });
    for (auto& t : threads)
        t.join();
    ASSERT_GE(share.Processor(), 0);
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(joined[i]) << i;
        EXPECT_EQ(seen[i], share.Processor()) << i;
        // A woken member does not preempt the member that woke it.
        EXPECT_EQ(policy[i], SCHED_BATCH) << i;
    }
    EXPECT_EQ(sched_getscheduler(0), SCHED_OTHER) << "a thread that did not join keeps its policy";
}

TEST(SharedProcessor, AfterChooseTheNextThreadPicksAgain)
{
    platform::SharedProcessor share;
    std::thread([&] { share.Join(); }).join();
    const int first = share.Processor();
    ASSERT_GE(first, 0);
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    ASSERT_EQ(pthread_getaffinity_np(pthread_self(), sizeof allowed, &allowed), 0);
    int other = -1;
    for (int i = 0; i < CPU_SETSIZE && other < 0; ++i)
        if (i != first && CPU_ISSET(i, &allowed))
            other = i;
    if (other < 0)
        GTEST_SKIP() << "one processor only";
    share.Choose();
    EXPECT_EQ(share.Processor(), -1);
    // The next thread runs on another processor: the group follows it there.
    int seen = -2;
    bool joined = false;
    std::thread([&] {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(other, &one);
        pthread_setaffinity_np(pthread_self(), sizeof one, &one);
        joined = share.Join();
        seen = OnlyProcessorOfThisThread();
    }).join();
    EXPECT_TRUE(joined);
    EXPECT_EQ(share.Processor(), other);
    EXPECT_EQ(seen, other);
}

TEST(SharedProcessor, AThreadThatDidNotJoinKeepsItsProcessors)
{
    cpu_set_t before;
    CPU_ZERO(&before);
    ASSERT_EQ(pthread_getaffinity_np(pthread_self(), sizeof before, &before), 0);
    platform::SharedProcessor share;
    std::thread([&] { share.Join(); }).join();
    cpu_set_t after;
    CPU_ZERO(&after);
    ASSERT_EQ(pthread_getaffinity_np(pthread_self(), sizeof after, &after), 0);
    EXPECT_TRUE(CPU_EQUAL(&before, &after));
}

} // namespace

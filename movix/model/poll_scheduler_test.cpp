#include "movix/model/poll_scheduler.h"

#include "platform/testsupport/test_wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <mutex>
#include <vector>

using namespace std::chrono_literals;
using movix::PollScheduler;
using platform::testing::Eventually;

namespace {

// A client that logs its runs (by number) and then does what the test asks.
class Client final : public movix::PollClient {
public:
    Client(int number, std::vector<int>& log, std::mutex& logLock)
        : m_Number(number), m_Log(log), m_LogLock(logLock) { }
    void RunPoll() override
    {
        {
            std::lock_guard lock(m_LogLock);
            m_Log.push_back(m_Number);
        }
        ++runs;
        if (then)
            then();
    }
    std::function<void()> then;
    std::atomic<int> runs{0};

private:
    int m_Number;
    std::vector<int>& m_Log;
    std::mutex& m_LogLock;
};

class Schedule : public ::testing::Test {
protected:
    Client& Add()
    {
        clients.push_back(std::make_unique<Client>(static_cast<int>(clients.size()), log, logLock));
        return *clients.back();
    }
    std::vector<int> TakeLog()
    {
        std::lock_guard lock(logLock);
        return std::exchange(log, {});
    }
    platform::SteadyTime At(platform::Duration d) const { return t0 + d; }

    platform::ManualClock clock;
    const platform::SteadyTime t0 = clock.SteadyNow();
    std::mutex logLock;
    std::vector<int> log;
    std::vector<std::unique_ptr<Client>> clients;
    PollScheduler polls{clock}; // after the clients: ends before them
};

TEST_F(Schedule, ManyClientsRunInDueOrderAndTiesInArmingOrder)
{
    constexpr int kClients = 60;
    for (int i = 0; i < kClients; ++i)
        Add();
    // Due at (7 i mod 10) s, armed from the last client to the first. Client 5 armed again
    // later keeps its time (5 s); client 7 armed again sooner (4 s, not 9 s) runs then, after
    // the clients armed for 4 s before it.
    for (int i = kClients - 1; i >= 0; --i)
        polls.Arm(*clients[i], At(std::chrono::seconds(7 * i % 10)));
    EXPECT_EQ(polls.Arm(*clients[5], At(11s)), At(5s));
    EXPECT_EQ(polls.Arm(*clients[7], At(4s)), At(4s));
    EXPECT_EQ(polls.Size(), static_cast<std::size_t>(kClients));

    std::vector<int> expected;
    for (int second = 0; second <= 11; ++second) {
        for (int i = kClients - 1; i >= 0; --i)
            if (i != 7 && 7 * i % 10 == second)
                expected.push_back(i);
        if (second == 4)
            expected.push_back(7);
        if (second > 0)
            clock.Advance(1s);
        polls.RunDue();
        SCOPED_TRACE(second);
        EXPECT_EQ(TakeLog(), expected);
        expected.clear();
    }
    EXPECT_EQ(polls.Size(), 0u);
    for (const auto& c : clients)
        EXPECT_EQ(c->runs, 1);
}

TEST_F(Schedule, AClientReArmsItselfAndAReportMovesItEarlier)
{
    Client& silent = Add();
    Client& reporting = Add();
    silent.then = [&] { polls.Arm(silent, clock.DeadlineAfter(15s)); };
    reporting.then = [&] { polls.Arm(reporting, clock.DeadlineAfter(15s)); };
    polls.Arm(silent, t0);
    polls.Arm(reporting, t0);
    polls.RunDue();
    EXPECT_EQ(TakeLog(), (std::vector<int>{0, 1}));
    EXPECT_EQ(polls.DueOf(silent), At(15s));

    // A report at 4 s asks the reporting client again 2 s later; one at 5 s does not put
    // that off.
    clock.Advance(4s);
    EXPECT_EQ(polls.Arm(reporting, clock.DeadlineAfter(2s)), At(6s));
    polls.RunDue();
    EXPECT_TRUE(TakeLog().empty());
    clock.Advance(1s);
    EXPECT_EQ(polls.Arm(reporting, clock.DeadlineAfter(2s)), At(6s));
    polls.RunDue();
    EXPECT_TRUE(TakeLog().empty());
    clock.Advance(1s);
    polls.RunDue();
    EXPECT_EQ(TakeLog(), (std::vector<int>{1}));
    EXPECT_EQ(polls.DueOf(reporting), At(21s));

    clock.Advance(9s); // 15 s
    polls.RunDue();
    EXPECT_EQ(TakeLog(), (std::vector<int>{0}));
    clock.Advance(6s); // 21 s
    polls.RunDue();
    EXPECT_EQ(TakeLog(), (std::vector<int>{1}));
    EXPECT_EQ(silent.runs, 2);
    EXPECT_EQ(reporting.runs, 3);
}

TEST_F(Schedule, ACancelledClientDoesNotRunEvenWhenDue)
{
    struct Row {
        const char* name;
        bool fromAnotherPoll; // cancelled by a poll that runs before it in the same pass
    };
    for (const Row& row : {Row{"cancelled before the pass", false}, Row{"cancelled during the pass", true}}) {
        SCOPED_TRACE(row.name);
        Client& first = Add();
        Client& stopped = Add();
        Client& last = Add();
        if (row.fromAnotherPoll)
            first.then = [&] { polls.Cancel(stopped); };
        for (Client* c : {&first, &stopped, &last})
            polls.Arm(*c, clock.DeadlineAfter(1s));
        clock.Advance(5s);
        if (!row.fromAnotherPoll)
            polls.Cancel(stopped);
        polls.RunDue();
        EXPECT_EQ(stopped.runs, 0);
        EXPECT_EQ(first.runs, 1);
        EXPECT_EQ(last.runs, 1);
        EXPECT_FALSE(polls.DueOf(stopped));
        EXPECT_FALSE(polls.IsWaiting(stopped));
        TakeLog();
    }
}

TEST_F(Schedule, TheThreadWakesForAClientArmedWhileItWaitsAndOnlyWhenOneIsDue)
{
    Client& late = Add();
    Client& added = Add();
    polls.Start();
    ASSERT_TRUE(Eventually([&] { return polls.Waiting(); }));
    EXPECT_EQ(polls.Wakes(), 0u);

    polls.Arm(late, At(60s));
    ASSERT_TRUE(Eventually([&] { return polls.Waiting(); }));
    polls.Arm(added, At(5s)); // earlier than the one the thread waits for
    clock.Advance(5s);
    ASSERT_TRUE(Eventually([&] { return added.runs == 1; }));
    ASSERT_TRUE(Eventually([&] { return polls.Waiting(); }));
    EXPECT_EQ(late.runs, 0);
    EXPECT_EQ(polls.Wakes(), 1u);

    clock.Advance(54s);
    ASSERT_TRUE(clock.WaitForSleepers(1));
    EXPECT_EQ(late.runs, 0);
    clock.Advance(1s);
    ASSERT_TRUE(Eventually([&] { return late.runs == 1; }));
    ASSERT_TRUE(Eventually([&] { return polls.Waiting(); }));
    EXPECT_EQ(polls.Wakes(), 2u);
    EXPECT_EQ(TakeLog(), (std::vector<int>{1, 0}));
}

TEST_F(Schedule, WaitIdleReturnsOnlyAfterTheRunningPollHasEnded)
{
    Client& busy = Add();
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> running{false}, ended{false};
    busy.then = [&] {
        running = true;
        released.wait();
        ended = true;
    };
    polls.Start();
    polls.Arm(busy, t0);
    ASSERT_TRUE(Eventually([&] { return running.load(); }));
    EXPECT_FALSE(polls.IsWaiting(busy));

    std::atomic<bool> endedAtReturn{false};
    std::thread stopper([&] {
        polls.Cancel(busy);
        polls.WaitIdle(busy);
        endedAtReturn = ended.load();
    });
    release.set_value();
    stopper.join();
    EXPECT_TRUE(endedAtReturn);
    EXPECT_EQ(busy.runs, 1);
}

} // namespace

#include "platform/testsupport/schedule.h"
#include "platform/testsupport/schedule_seeds.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using platform::ManualClock;
using platform::testing::ForEachSeed;
using platform::testing::NetworkFaults;
using platform::testing::Schedule;
using platform::testing::ScheduledNetwork;
using platform::testing::SplitBytes;

const NetworkFaults kRough{0.2, 0.2, 1ms, 50ms, 0.05, 2s};

std::vector<int> Deliver(std::uint64_t seed, NetworkFaults faults)
{
    Schedule schedule(seed);
    ManualClock clock;
    ScheduledNetwork<int> net(schedule, clock, faults);
    std::vector<int> got;
    for (int i = 0; i < 200; ++i) {
        net.Send(i);
        clock.Advance(5ms);
        while (auto m = net.TakeDue()) {
            got.push_back(*m);
        }
    }
    while (auto m = net.AdvanceAndTake()) {
        got.push_back(*m);
    }
    return got;
}

TEST(Schedule, TheSameSeedGivesTheSameDeliveriesAndAnotherSeedOthers)
{
    EXPECT_EQ(Deliver(7, kRough), Deliver(7, kRough));
    EXPECT_NE(Deliver(7, kRough), Deliver(8, kRough));
}

TEST(Schedule, EachFaultDoesWhatItSays)
{
    struct Row {
        const char* name;
        NetworkFaults faults;
        bool all_in_order;
        bool none;
        bool copies;
    };
    const Row rows[] = {
        {"no faults: every message once, in order", {}, true, false, false},
        {"drop all", {1.0, 0.0, 0ms, 0ms, 0.0, 0ms}, false, true, false},
        {"duplicate", {0.0, 0.5, 0ms, 0ms, 0.0, 0ms}, false, false, true},
        {"delays that cross reorder", {0.0, 0.0, 0ms, 100ms, 0.0, 0ms}, false, false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto got = Deliver(3, row.faults);
        std::vector<int> sent(200);
        std::iota(sent.begin(), sent.end(), 0);
        if (row.all_in_order) {
            EXPECT_EQ(got, sent);
        } else if (row.none) {
            EXPECT_TRUE(got.empty());
        } else if (row.copies) {
            EXPECT_GT(got.size(), sent.size());
        } else {
            EXPECT_NE(got, sent);
            auto sorted = got;
            std::sort(sorted.begin(), sorted.end());
            EXPECT_EQ(sorted, sent);
        }
    }
}

TEST(Schedule, AHeldMessageComesAfterManyLaterOnes)
{
    Schedule schedule(11);
    ManualClock clock;
    ScheduledNetwork<int> net(schedule, clock, {0.0, 0.0, 1ms, 1ms, 0.0, 0ms});
    net.SetFaults({0.0, 0.0, 1ms, 1ms, 1.0, 10s});
    net.Send(0);
    net.SetFaults({0.0, 0.0, 1ms, 1ms, 0.0, 0ms});
    for (int i = 1; i <= 300; ++i) {
        net.Send(i);
        clock.Advance(10ms);
    }
    std::vector<int> got;
    while (auto m = net.AdvanceAndTake()) {
        got.push_back(*m);
    }
    ASSERT_EQ(got.size(), 301u);
    EXPECT_EQ(got.back(), 0);
}

TEST(Schedule, SplitPiecesJoinToTheBytes)
{
    for (std::uint64_t seed = 1; seed <= 200; ++seed) {
        Schedule schedule(seed);
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(schedule.Between(0, 40)));
        std::iota(bytes.begin(), bytes.end(), std::uint8_t{1});
        const auto pieces = SplitBytes(schedule, bytes, 5);
        std::vector<std::uint8_t> joined;
        for (const auto& p : pieces) {
            EXPECT_FALSE(p.empty());
            joined.insert(joined.end(), p.begin(), p.end());
        }
        EXPECT_EQ(joined, bytes);
        EXPECT_LE(pieces.size(), 5u);
        EXPECT_EQ(pieces.empty(), bytes.empty());
    }
}

struct ChildRun {
    int status;
    std::string output;
};

ChildRun RunFailingChild(const char* seed_env)
{
    std::string command;
    if (seed_env != nullptr) {
        command = std::string("ZORV_SCHEDULE_SEED=") + seed_env + " ";
    }
    command += "ZORV_SCHEDULE_CHILD=1 ";
    command += "/proc/" + std::to_string(::getpid()) +
        "/exe --gtest_filter=ScheduleSeeds.AFailingSeedStopsTheRunAndIsNamedForReplay 2>&1";
    ChildRun run{-1, {}};
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return run;
    }
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        run.output.append(buffer, n);
    }
    run.status = ::pclose(pipe);
    return run;
}

// Runs itself in a child process, where it fails at seed 5 of 100.
TEST(ScheduleSeeds, AFailingSeedStopsTheRunAndIsNamedForReplay)
{
    if (std::getenv("ZORV_SCHEDULE_CHILD") != nullptr) {
        ForEachSeed(100, [](Schedule& s) {
            std::printf("seed %llu\n", static_cast<unsigned long long>(s.Seed()));
            s.Note("step of seed " + std::to_string(s.Seed()));
            EXPECT_NE(s.Seed(), 5u);
        });
        return;
    }
    const auto all = RunFailingChild(nullptr);
    EXPECT_NE(all.status, 0);
    EXPECT_NE(all.output.find("seed 4\nseed 5\n"), std::string::npos) << all.output;
    EXPECT_EQ(all.output.find("seed 6\n"), std::string::npos) << all.output;
    EXPECT_NE(all.output.find("step of seed 5"), std::string::npos) << all.output;
    EXPECT_NE(all.output.find("replay: ZORV_SCHEDULE_SEED=5 "), std::string::npos) << all.output;

    const auto replayed = RunFailingChild("5");
    EXPECT_NE(replayed.status, 0);
    EXPECT_EQ(replayed.output.find("seed 4\n"), std::string::npos) << replayed.output;
    EXPECT_NE(replayed.output.find("replay: ZORV_SCHEDULE_SEED=5 "), std::string::npos) << replayed.output;

    const auto other = RunFailingChild("4");
    EXPECT_EQ(other.status, 0) << other.output;
}

TEST(ScheduleSeeds, TheSeedInTheEnvironmentRunsAlone)
{
    ::setenv("ZORV_SCHEDULE_SEED", "42", 1);
    std::vector<std::uint64_t> ran;
    const auto failed = ForEachSeed(100, [&](Schedule& s) { ran.push_back(s.Seed()); });
    ::unsetenv("ZORV_SCHEDULE_SEED");
    EXPECT_FALSE(failed);
    EXPECT_EQ(ran, (std::vector<std::uint64_t>{42}));
}

} // namespace

#pragma once

// Runs a schedule test over many seeds. A failing seed stops the run and is printed with the
// schedule's trail and the line that replays it alone:
//   ZORV_SCHEDULE_SEED=<seed> <test binary> --gtest_filter=<test>
// ZORV_SCHEDULE_SEEDS=<count> runs more (or fewer) seeds than the test's own count.

#include "platform/testsupport/schedule.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

namespace platform::testing {

inline std::optional<std::uint64_t> ScheduleEnvNumber(const char* name)
{
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0') {
        return std::nullopt;
    }
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text, &end, 0);
    if (end == nullptr || *end != '\0') {
        ADD_FAILURE() << name << "=" << text << " is not a number";
        return std::nullopt;
    }
    return value;
}

// Calls run(schedule) for seeds first_seed, first_seed + 1, ... (`count` of them), or only for
// ZORV_SCHEDULE_SEED when it is set. `run` checks its invariants with gtest assertions after
// every step; the first seed that leaves a failure ends the loop. Returns the failing seed.
template <class Run>
std::optional<std::uint64_t> ForEachSeed(std::uint64_t count, Run run, std::uint64_t first_seed = 1)
{
    std::uint64_t first = first_seed;
    std::uint64_t seeds = count;
    if (auto only = ScheduleEnvNumber("ZORV_SCHEDULE_SEED")) {
        first = *only;
        seeds = 1;
    } else if (auto more = ScheduleEnvNumber("ZORV_SCHEDULE_SEEDS")) {
        seeds = *more;
    }
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter =
        info != nullptr ? std::string(info->test_suite_name()) + "." + info->name() : std::string("*");
    for (std::uint64_t seed = first; seed < first + seeds; ++seed) {
        Schedule schedule(seed);
        {
            SCOPED_TRACE("schedule seed " + std::to_string(seed));
            run(schedule);
        }
        if (::testing::Test::HasFailure()) {
            ADD_FAILURE() << "schedule seed " << seed << " failed after " << schedule.Steps()
                          << " recorded steps; last steps:\n"
                          << schedule.Trail() << "replay: ZORV_SCHEDULE_SEED=" << seed
                          << " <test binary> --gtest_filter=" << filter;
            return seed;
        }
    }
    return std::nullopt;
}

// A long schedule test split into shards that ctest runs side by side, each a short run:
//   TEST_P(Shards, X) { Run(kSeedsPerShard, ..., ShardFirstSeed(GetParam(), kSeedsPerShard)); }
//   INSTANTIATE_TEST_SUITE_P(Seeds, Shards, ::testing::Range<std::uint64_t>(0, N),
//                            SeedShardName(kSeedsPerShard));
inline std::uint64_t ShardFirstSeed(std::uint64_t shard, std::uint64_t seeds_per_shard)
{
    return 1 + shard * seeds_per_shard;
}

inline auto SeedShardName(std::uint64_t seeds_per_shard)
{
    return [seeds_per_shard](const ::testing::TestParamInfo<std::uint64_t>& info) {
        const std::uint64_t first = ShardFirstSeed(info.param, seeds_per_shard);
        return "seeds_" + std::to_string(first) + "_to_" + std::to_string(first + seeds_per_shard - 1);
    };
}

} // namespace platform::testing

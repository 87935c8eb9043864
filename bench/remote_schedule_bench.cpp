// The seeded schedule of a link (remote/testsupport/link_schedule.h) over many more seeds than
// the tests run: the handheld's end, each seed without and with the adversary on the line.
// A failing seed stops the run with an error naming it; it replays alone in the test:
//   ZORV_SCHEDULE_SEED=<seed> remote/zorv_remote_tests --gtest_filter='Seeds/LinkSchedule.TheHandheldsEnd/seeds_1_to_100'

#include "remote/testsupport/link_schedule.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// Args: seeds, from seed 1000001 on (past the ones the test runs).
void LinkScheduleSeeds(benchmark::State& state)
{
    std::uint64_t first = 1000001;
    // ZORV_SCHEDULE_SEEDS, when set, is the count instead.
    const auto seeds = platform::testing::ScheduleEnvNumber("ZORV_SCHEDULE_SEEDS")
                           .value_or(static_cast<std::uint64_t>(state.range(0)));
    for (auto _ : state) {
        const auto failed = rmt_test::RunLinkSchedules(
            seeds, [](platform::ManualClock& clock) { return std::make_unique<rmt_test::HandheldLinkEnd>(clock); }, {},
            first);
        if (failed) {
            state.SkipWithError(("schedule seed " + std::to_string(*failed) + " failed").c_str());
            return;
        }
        first += seeds;
    }
    state.counters["seeds"] = static_cast<double>(seeds);
    state.counters["seeds_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations() * seeds), benchmark::Counter::kIsRate);
}
BENCHMARK(LinkScheduleSeeds)->Arg(20000)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

// Frames through the dispatcher into 500 lifts, and what 500 lifts cost at one report a second.

#include "movix_engine_load.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <memory>
#include <thread>
#include <vector>

namespace {

using movix_bench::BM_FiveHundredLiftsOneReportPerSecond;
using movix_bench::kLifts;
using movix_bench::Monitor;

// The dispatcher's work plus the state step of the receiving lift, per received frame.
void BM_DispatchInto500Lifts(benchmark::State& state)
{
    Monitor monitor;
    std::size_t next = 0;
    CPack pack;
    for (auto _ : state) {
        const std::size_t i = next++ % monitor.reports.size();
        monitor.engine->Lifts().Dispatch(monitor.reports[i]);
        CLift* lift = monitor.lifts[i];
        while (lift->Queue().TryPop(pack))
            lift->ProcessPack(pack);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_DispatchInto500Lifts);

BENCHMARK(BM_FiveHundredLiftsOneReportPerSecond)->Iterations(8)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

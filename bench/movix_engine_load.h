#pragma once

// The engine with 500 lifts, one report a second each: the engine benchmark and the program
// benchmark both give its figure, so that a run of either sets the program beside it.

#include "movix/model/movix_engine.h"
#include "movix/model/movix_slot.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <memory>
#include <thread>
#include <vector>

namespace movix_bench {

inline constexpr int kLifts = 500;

// 500 lifts on subnet 1: modules 1.., eight slots each, addresses 1..8 per slot.
struct Monitor {
    NullLiftViewSink sink;
    std::unique_ptr<MovixEngine> engine = std::make_unique<MovixEngine>(sink);
    std::vector<CLift*> lifts;
    std::vector<CPackFrame> reports;

    Monitor()
    {
        for (int i = 0; i < kLifts; ++i) {
            LiftSettings s;
            s.subnet = 1;
            s.module = 1 + i / 64;
            s.slot = (i / 8) % 8;
            s.address = 1 + i % 8;
            lifts.push_back(engine->AddLift(s));
            reports.push_back(Report(s, i));
        }
    }

    // A format-2 main state of the lift: moving up through floor 1 + i % 9.
    static CPackFrame Report(const LiftSettings& s, int i)
    {
        std::vector<std::uint8_t> data{
            1, 4, 0, 0, 2, 0, static_cast<std::uint8_t>(1 + i % 9), 0, 11, 4, 0, 0, 0, 1, 0, 0, 0x10, 0, 0, 0, 0, 10};
        CPack pack;
        pack.BuildCommand(255, 15, s.module, s.slot, s.address, PackCommand::DeviceReply, 10, data);
        CPackFrame frame;
        frame.Init(s.slot, 0x0F, 255);
        frame.SetChannel(1);
        frame.AddPack(pack);
        return frame;
    }
};

// The whole monitor with its threads running: each lift gets one report a second. Reports
// the process's CPU time per lift and second, and the share of one core.
inline void BM_FiveHundredLiftsOneReportPerSecond(benchmark::State& state)
{
    Monitor monitor;
    monitor.engine->StartThreads();
    // Reports come in bursts of 25 every 50 ms, so that the pushing thread costs little itself.
    constexpr int kBurst = 25;
    const auto spacing = std::chrono::microseconds(1'000'000 * kBurst / kLifts);
    double cpuSeconds = 0;
    double wallSeconds = 0;
    for (auto _ : state) {
        const std::clock_t cpu0 = std::clock();
        const auto wall0 = std::chrono::steady_clock::now();
        auto due = wall0;
        for (int i = 0; i < kLifts; ++i) {
            monitor.engine->Lifts().Inbound().Push(monitor.reports[static_cast<std::size_t>(i)]);
            if ((i + 1) % kBurst == 0) {
                due += spacing;
                std::this_thread::sleep_until(due);
            }
        }
        cpuSeconds += static_cast<double>(std::clock() - cpu0) / CLOCKS_PER_SEC;
        wallSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    }
    monitor.engine->StopThreads();
    state.counters["cpu_us_per_lift_report"] = 1e6 * cpuSeconds / (static_cast<double>(state.iterations()) * kLifts);
    state.counters["core_share_percent"] = 100.0 * cpuSeconds / wallSeconds;
}
} // namespace movix_bench

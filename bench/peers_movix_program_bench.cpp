// The whole Movix program (engine, windows, offscreen painting) against the project's line
// stand-in: range(0) lifts, each handed over by a start of its own; with range(1) 1 they report
// a format-2 main state once a second with the car one floor up or down (units that answer no
// poll, so each is asked again 2 s after a report), with 2 the same units also answer the polls
// and take subscriptions (asked only to renew them), with 0 they stay silent (the monitor's
// fixed cost: its timers and the polls of units that never answer). range(2) 1 runs the Movix
// program that ZORV_BENCH_OTHER_MOVIX names instead of this tree's (another build, measured in
// the same run and under the same load; skipped without it).
// Counts the program's CPU time (all its threads) over five windows of four seconds as a share
// of one core. The engine's own figure (500 lifts in this process, no windows, no link) comes
// last in the same run, so that the two are read side by side.

#include "movix_engine_load.h"
#include "peers/testsupport/e2e_support.h"
#include "platform/testsupport/test_dir.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr int kLiftsPerSlot = 50;
constexpr auto kWindow = 4s;
constexpr int kWindows = 5;

int SlotOf(int lift) { return 1 + lift / kLiftsPerSlot; }
int AddressOf(int lift) { return 1 + lift % kLiftsPerSlot; }

// The unit's report as the line delivers it: header (S << 4) | 0F, one command-26/10 pack
// from module 5 with the main state of format 2, car at `floor`.
std::string ReportHex(int slot, int address, int floor)
{
    std::vector<int> pack{0x01, 0x10 | slot, 0x3F, 0x3F, 0x00, 0x1A, address >> 2, ((address & 3) << 4) | 0x0A};
    for (int b : {0x01, 0x04, 0x00, 0x00, 0x02, 0x00, floor, 0x00, 0x0B, 0x04,
                  0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x10,  0x00, 0x00, 0x00})
        pack.push_back(b);
    pack.push_back(0x00);
    pack.push_back(0x0A);
    std::string hex;
    char byte[16];
    std::snprintf(byte, sizeof byte, "%02X", (slot << 4) | 0x0F);
    hex += byte;
    std::snprintf(byte, sizeof byte, " %02X", static_cast<int>(pack.size()) + 1);
    hex += byte;
    for (int b : pack) {
        std::snprintf(byte, sizeof byte, " %02X", b);
        hex += byte;
    }
    return hex;
}

// Time on a processor of a process's threads, or of its main (GUI) thread alone, from the
// scheduler's own count (nanoseconds; the tick counts of /proc/<pid>/stat are too coarse
// for a few seconds at a few per cent).
double CpuSeconds(pid_t pid, bool mainThreadOnly = false)
{
    const auto running = [](const fs::path& task) {
        std::ifstream in(task / "schedstat");
        double ns = 0;
        return in >> ns ? ns / 1e9 : 0.0;
    };
    const fs::path tasks = "/proc/" + std::to_string(pid) + "/task";
    if (mainThreadOnly)
        return running(tasks / std::to_string(pid));
    double seconds = 0;
    std::error_code error;
    for (const fs::directory_entry& task : fs::directory_iterator(tasks, error))
        seconds += running(task.path());
    return seconds;
}

// Times the threads of a process went to sleep of their own (each is woken again once).
long long Sleeps(pid_t pid)
{
    long long sleeps = 0;
    std::error_code error;
    for (const fs::directory_entry& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::ifstream in(task.path() / "status");
        std::string line;
        while (std::getline(in, line))
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                sleeps += std::stoll(line.substr(line.find(':') + 1));
    }
    return sleeps;
}

void BM_MovixProgramLifts(benchmark::State& state)
{
    const int lifts = static_cast<int>(state.range(0));
    const bool reporting = state.range(1) != 0;
    const bool subscribing = state.range(1) == 2;
    std::string program = MOVIX_PROGRAM;
    if (state.range(2) != 0) {
        const char* other = std::getenv("ZORV_BENCH_OTHER_MOVIX");
        if (other == nullptr || *other == '\0') {
            state.SkipWithError("ZORV_BENCH_OTHER_MOVIX names no other Movix program");
            return;
        }
        program = other;
    }
    const platform::testing::ScopedTempDir folderTemp("movix-program-bench-");
    const fs::path folder = folderTemp.Path();
    fs::create_directories(folder / "runtime");
    fs::permissions(folder / "runtime", fs::perms::owner_all);
    fs::create_directories(folder / "config");
    {
        std::ofstream scenario(folder / "units.scn");
        for (int i = 0; reporting && i < lifts; ++i) {
            if (subscribing)
                scenario << "monitor-unit channel=1 module=5 slot=" << SlotOf(i) << " address=" << AddressOf(i)
                         << " type=11 subtype=4 format=2 floors=9 floor=3 subscriptions=yes\n";
            const int offset = i * 1000 / lifts;
            for (int half = 0; half < 2; ++half)
                scenario << "push channel=1 frame-hex=\"" << ReportHex(SlotOf(i), AddressOf(i), 3 + half)
                         << "\" period-ms=2000 offset-ms=" << offset + 1000 * half << "\n";
        }
    }
    e2e::Process line;
    if (!line.StartLogged({STAND_IN_COMM_PROGRAM, "--scenario", (folder / "units.scn").string()}, {},
                          folder / "line.log", true)) {
        state.SkipWithError("the stand-in did not start");
        return;
    }
    const std::string port = line.ReadLine();
    const std::map<std::string, std::string> env{{"QT_QPA_PLATFORM", "offscreen"},
                                                 {"XDG_RUNTIME_DIR", (folder / "runtime").string()},
                                                 {"XDG_CONFIG_HOME", (folder / "config").string()},
                                                 {"ZORV_TEST_BOX_RECORD", (folder / "boxes.txt").string()},
                                                 {"ZORV_TEST_HOOKS", "1"},
                                                 {"ZORV_COMM_PORT", port},
                                                 {"ZORV_MNGPRO_PORT", "1"}};
    auto switches = [&program](int i) {
        return e2e::Lines{program, "-n1", "-u5", "-s" + std::to_string(SlotOf(i)), "-a" + std::to_string(AddressOf(i))};
    };
    e2e::Process monitor;
    if (!monitor.StartLogged(switches(0), env, folder / "monitor.log")) {
        state.SkipWithError("Movix did not start");
        return;
    }
    std::this_thread::sleep_for(1s);
    const auto handOver0 = std::chrono::steady_clock::now();
    for (int i = 1; i < lifts; ++i) {
        e2e::Process start;
        if (!start.StartLogged(switches(i), env, folder / "start.log") || start.TryWait(30s) != std::optional<int>(0)) {
            state.SkipWithError("a later start failed");
            monitor.Kill();
            return;
        }
    }
    const double handOverSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - handOver0).count();
    std::this_thread::sleep_for(3s); // the last lift's first polls and the fit
    // Several windows: another program's burst on this machine inflates one of them, so the
    // median and the least are given.
    std::vector<double> cpu;
    std::vector<double> gui;
    long long sleeps = 0;
    for (auto _ : state) {
        for (int w = 0; w < kWindows; ++w) {
            const double cpu0 = CpuSeconds(monitor.Pid());
            const double gui0 = CpuSeconds(monitor.Pid(), true);
            const long long sleeps0 = Sleeps(monitor.Pid());
            std::this_thread::sleep_for(kWindow);
            cpu.push_back(CpuSeconds(monitor.Pid()) - cpu0);
            gui.push_back(CpuSeconds(monitor.Pid(), true) - gui0);
            sleeps += Sleeps(monitor.Pid()) - sleeps0;
        }
        state.SetIterationTime(std::chrono::duration<double>(kWindow * kWindows).count());
    }
    const double seconds = std::chrono::duration<double>(kWindow).count();
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    state.counters["lifts"] = lifts;
    state.counters["reporting"] = static_cast<double>(state.range(1));
    state.counters["other_program"] = static_cast<double>(state.range(2));
    state.counters["core_share_percent"] = 100.0 * median(cpu) / seconds;
    state.counters["core_share_least_percent"] = 100.0 * *std::min_element(cpu.begin(), cpu.end()) / seconds;
    // The windows' part (paint, events, timers); the rest is the link, dispatcher and lift threads.
    state.counters["gui_thread_percent"] = 100.0 * median(gui) / seconds;
    // Thread hand-offs per report (link reader, dispatcher, lift thread, windows).
    if (reporting)
        state.counters["wakeups_per_report"] = static_cast<double>(sleeps) / (lifts * seconds * kWindows);
    else // the threads' wake-ups a second while nothing happens
        state.counters["wakeups_per_s"] = static_cast<double>(sleeps) / (seconds * kWindows);
    state.counters["hand_over_s"] = handOverSeconds;
    monitor.Signal(SIGTERM);
    monitor.TryWait(60s);
    line.Signal(SIGTERM);
    line.TryWait(20s);
}
BENCHMARK(BM_MovixProgramLifts)
    ->ArgNames({"lifts", "reporting", "other"})
    ->Args({1, 0, 0})
    ->Args({100, 0, 0})
    ->Args({100, 0, 1})
    ->Args({100, 1, 0})
    ->Args({100, 1, 1})
    ->Args({100, 2, 0})
    ->Args({100, 2, 1})
    ->Args({500, 1, 0})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

BENCHMARK(movix_bench::BM_FiveHundredLiftsOneReportPerSecond)
    ->Name("BM_EngineFiveHundredLiftsOneReportPerSecond")
    ->Iterations(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

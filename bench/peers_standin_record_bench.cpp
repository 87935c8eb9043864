// The line-server stand-in's memory over a long push run: 20 lifts reporting once a second
// for an hour, pushed to one connected client, with and without a record asked for. The
// counters give the events the server kept and how much its resident memory grew.

#include "core/link/server_interfaces.h"
#include "core/link/server_socket.h"
#include "core/link/server_wire.h"
#include "peers/stand_in_server.h"

#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {

constexpr int kLifts = 20;
constexpr int kSeconds = 3600;

// Resident memory of this process, in kB.
long ResidentKb()
{
    long pages = 0;
    long resident = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

void PushRun(benchmark::State& state)
{
    using namespace server_link;
    const bool record = state.range(0) != 0;
    for (auto _ : state) {
        peers::StandInOptions options;
        options.record = record;
        peers::StandInServer server(options);
        std::atomic<std::uint64_t> events{0};
        std::atomic<bool> handshake{false};
        server.WatchRecord([&](const peers::RecordedEvent& e) {
            events.store(e.seq);
            if (e.kind == peers::EventKind::Handshake)
                handshake = true;
        });
        std::string reason;
        if (FAILED(server.Start(&reason))) {
            state.SkipWithError(reason.c_str());
            return;
        }
        std::vector<SocketAddress> addresses;
        UniqueFd client;
        Wakeup never;
        if (ResolveAddresses("127.0.0.1", server.Port(), addresses, reason) != S_OK ||
            ConnectSocket(addresses.at(0), never, client, reason) != S_OK) {
            state.SkipWithError(reason.c_str());
            return;
        }
        HelloBody hello;
        hello.magic = kHelloMagic;
        hello.classId = CLSID_Comm;
        hello.interfaceId = IID_ICommSend;
        const std::vector<std::uint8_t> bytes = EncodeHello(hello);
        if (::send(client.Get(), bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size())) {
            state.SkipWithError("the hello did not go out");
            return;
        }
        while (!handshake)
            std::this_thread::yield();
        const std::uint64_t first = events.load();
        const long before = ResidentKb();
        for (int second = 0; second < kSeconds; ++second) {
            for (int lift = 0; lift < kLifts; ++lift)
                server.InjectFrame(lift, {0x00, 0x09, 0x3F, static_cast<std::uint8_t>(lift)});
            // As a second of pushes is delivered before the next one.
            while (events.load() < first + static_cast<std::uint64_t>((second + 1) * kLifts))
                std::this_thread::yield();
        }
        state.counters["rss_growth_kB"] = static_cast<double>(ResidentKb() - before);
        state.counters["kept_events"] = static_cast<double>(server.Record().Events().size());
        state.counters["pushed"] = kLifts * kSeconds;
        server.Stop();
    }
}
BENCHMARK(PushRun)->ArgName("record")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

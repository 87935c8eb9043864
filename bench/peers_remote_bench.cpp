// The remote driver's speed against the stand-in dispatch server: goodput through the send
// window on loopback against what a window of seven allows per round trip, and the network
// XML of 10,000 devices loaded and saved.

#include "peers/dispatch_handheld.h"
#include "peers/dispatch_server.h"
#include "remote/net_model.h"
#include "platform/testsupport/test_dir.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <unistd.h>

namespace {

const LinkKeyBase kBase = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

bool WaitEmpty(CSendRmt& sender)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (sender.QueueSize() != 0 || sender.Window().Size() != 0) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::yield();
    }
    return true;
}

// Data packets of 242 bytes to the stand-in server, acknowledged one by one. The counter
// "of_bound" is the goodput over the bound of seven packets per measured round trip.
void WindowGoodput(benchmark::State& state)
{
    peers::DispatchConfig config;
    config.base = kBase;
    config.accounts = {{"user", "pass"}};
    // As the program runs without a record.
    config.record = false;
    config.keepCommands = false;
    peers::DispatchServer server(config);
    std::string error;
    if (!server.Start(error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    peers::TestHandheld handheld(0x7F000001, server.Port());
    if (!handheld.Connect("user", "pass", kBase, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    CPackRmt packet;
    packet.InitCommand(4);
    std::vector<std::uint8_t> data(242, 0x33);
    packet.SetData(data.data(), 242);
    // One packet at a time: the round trip.
    const int probes = 200;
    const auto r0 = std::chrono::steady_clock::now();
    for (int i = 0; i < probes; ++i) {
        handheld.Sender().Put(packet, true);
        WaitEmpty(handheld.Sender());
    }
    const double rtt = std::chrono::duration<double>(std::chrono::steady_clock::now() - r0).count() / probes;
    const int count = 2000;
    double seconds = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < count; ++i)
            handheld.Sender().Put(packet, true);
        if (!WaitEmpty(handheld.Sender())) {
            state.SkipWithError("window did not drain");
            break;
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    const double packetsPerSecond = count * static_cast<double>(state.iterations()) / seconds;
    const double bound = 7.0 / rtt;
    state.counters["rtt_us"] = rtt * 1e6;
    state.counters["goodput_Bps"] = packetsPerSecond * 242;
    state.counters["of_bound"] = packetsPerSecond / bound;
    handheld.Close();
}
BENCHMARK(WindowGoodput)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

class BenchDisp : public CNetDisp {
public:
    void SendPack(CPult*, CPackFrame* frame) override { frame->Reset(); }
};

std::string BigNetwork()
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<Disp Number=\"0\" Name=\"Bench\">\n";
    int devices = 0;
    for (int p = 0; devices < 10000; ++p) {
        xml += "<Pult Number=\"" + std::to_string(p) + "\" Name=\"Pult\">\n";
        for (int u = 0; u < 50 && devices < 10000; ++u) {
            xml += "<Um Number=\"" + std::to_string(u) + "\">\n<Slot Number=\"1\" TypSlot=\"1\">\n<TabDev>\n";
            for (int a = 1; a <= 20 && devices < 10000; ++a, ++devices)
                xml += "<Dev Addr=\"" + std::to_string(a) + "\"/>\n";
            xml += "</TabDev>\n</Slot>\n</Um>\n";
        }
        xml += "</Pult>\n";
    }
    return xml + "</Disp>\n";
}

void NetworkXmlLoad(benchmark::State& state)
{
    const std::string xml = BigNetwork();
    for (auto _ : state) {
        BenchDisp disp;
        disp.XMLLoadMemory(xml);
        benchmark::DoNotOptimize(disp.m_Subnets.size());
    }
}
BENCHMARK(NetworkXmlLoad)->Unit(benchmark::kMillisecond);

void NetworkXmlSave(benchmark::State& state)
{
    BenchDisp disp;
    disp.XMLLoadMemory(BigNetwork());
    const platform::testing::ScopedTempDir folder("zorv_bench_net_");
    const auto path = (folder.Path() / "net.xml").string();
    for (auto _ : state)
        disp.XMLSaveFile(path, false);
}
BENCHMARK(NetworkXmlSave)->Unit(benchmark::kMillisecond);

} // namespace

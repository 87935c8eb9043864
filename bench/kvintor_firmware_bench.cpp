// A firmware image through Kvintor's bus engine and the simulated bus in real time, against
// the time its bytes take on the wire at the bus speed.

#include <benchmark/benchmark.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "kvintor/firmware/vantel_bus_link.h"
#include "kvintor/firmware/vantel_model.h"
#include "kvintor/link/kv_tree.h"
#include "kvintor/link/kvintor_services.h"
#include "peers/kvintor_bus/sim_bus.h"
#include "peers/kvintor_bus/sim_station.h"
#include "platform/testsupport/test_dir.h"

namespace {

class NullView : public VantelView {
public:
    void ShowRow(int, const VantelRowDisplay&) override { }
    void SetStatus(int, const std::string&) override { }
    void SetTitle(const std::string&) override { }
    void Report(const std::string& text, int, std::span<const std::uint8_t>) override
    {
        std::lock_guard lock(m_Mutex);
        reports.push_back(text);
    }
    void LogLine(const std::string&) override { }
    void JobEnded(int row) override
    {
        std::lock_guard lock(m_Mutex);
        ++m_Ended[static_cast<std::size_t>(row)];
        m_Cv.notify_all();
    }
    bool WaitEnded(int row, int n)
    {
        std::unique_lock lock(m_Mutex);
        return m_Cv.wait_for(lock, std::chrono::seconds(120),
                             [&] { return m_Ended[static_cast<std::size_t>(row)] >= n; });
    }
    std::vector<std::string> reports;

private:
    std::mutex m_Mutex;
    std::condition_variable m_Cv;
    std::array<int, kVantelRows> m_Ended{};
};

// Bytes on the line (both directions) since the tap was cleared.
std::size_t LineBytes(const peers::SimBus& bus)
{
    std::size_t n = 0;
    for (const auto& e : bus.Tap())
        if (e.kind == peers::BusEvent::Kind::KvintorBytes || e.kind == peers::BusEvent::Kind::StationFrame)
            n += e.bytes.size();
    return n;
}

void FirmwareLoad(benchmark::State& state)
{
    const int baud = static_cast<int>(state.range(0));
    const std::size_t imageBytes = static_cast<std::size_t>(state.range(1));
    const platform::testing::ScopedTempDir rootTemp("kv_fw_bench_");
    const std::filesystem::path root = rootTemp.Path();
    platform::Clock& clock = platform::SystemClock::Instance();
    auto bus = std::make_shared<peers::SimBus>(baud, clock);
    peers::SimNetwork network;
    network.Add("SIM1", bus);
    peers::SimSerialPort port{network};
    auto flash = std::make_shared<SimIapModule>();
    peers::SimSlotConfig c;
    c.station = 3;
    c.module = 12;
    c.kind = 39;
    c.status[3] = 1;
    c.flash = flash;
    bus->AddStation(std::make_shared<peers::SimSlotDevice>(c));
    KvintorServices::Options options;
    options.port = &port;
    auto services = std::make_unique<KvintorServices>(options);
    services->Start(root);
    services->m_PortName = "SIM1";
    services->m_Speed = baud;
    int code = 0;
    std::string message;
    if (!services->Open(code, message)) {
        state.SkipWithError(message.c_str());
        return;
    }
    services->Subnet().m_OwnModule = 12;
    services->Subnet().Rebuild();
    KvSlot* slot = services->Subnet().FindOrCreateSlot(12, 3);
    VantelBusLink link(*slot, nullptr);
    NullView view;
    VantelTiming timing;
    timing.readPause = timing.erasePause = std::chrono::milliseconds(0);
    VantelModel model(link.Target(), link, view, root / "locks", timing);
    std::atomic<bool> stop{false};
    std::thread pump([&] {
        while (!stop)
            services->DeliverReceived([&](const CPack& p) { model.OnPack(p); }, std::chrono::milliseconds(50));
    });
    model.Open();
    view.WaitEnded(0, 1);
    const auto image = root / "fw.B21";
    {
        std::ofstream out(image, std::ios::binary);
        for (std::size_t i = 0; i < imageBytes; ++i)
            out.put(static_cast<char>(i * 13));
    }
    int loads = 0;
    double wire = 0;
    for (auto _ : state) {
        state.PauseTiming();
        flash->pages[0] = SimIapPage{};
        bus->ClearTap();
        state.ResumeTiming();
        model.Load(1, image);
        view.WaitEnded(1, ++loads);
        state.PauseTiming();
        wire += static_cast<double>(LineBytes(*bus)) * 10.0 / baud; // start, 8 data, stop bits
        state.ResumeTiming();
    }
    state.counters["wire_s"] = benchmark::Counter(wire / static_cast<double>(loads));
    state.counters["reports"] = static_cast<double>(view.reports.size());
    model.Close();
    stop = true;
    pump.join();
    services->Stop();
    services.reset();
}
// Real time per load; compare with wire_s (the bytes' own time on the line).
BENCHMARK(FirmwareLoad)
    ->Args({9600, 1024})
    ->Args({19200, 1024})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

} // namespace

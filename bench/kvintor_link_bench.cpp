// Frames through Kvintor's serial input (assembler, check byte, load, classification) and
// through a station queue (merge, ident, mark, hand-off to the output queue, acknowledgement).

#include "kvintor/link/queue_out.h"
#include "core/serial/serial_framing.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

std::vector<std::uint8_t> StreamOf(int frames)
{
    std::vector<std::uint8_t> stream;
    CPackFrame f;
    f.InitHeader(3, 8, 255);
    CPack p;
    p.BuildRaw(12, 8, 12, 3, PackCommand::ParameterReply, std::vector<std::uint8_t>{5, 0x12, 0x10, 0x0F});
    f.AddPack(p);
    f.AddPack(p);
    f.SetIdent(7);
    f.AddMark(3);
    const auto wire = BuildWireFrame(f);
    for (int i = 0; i < frames; ++i)
        stream.insert(stream.end(), wire.begin(), wire.end());
    stream.push_back(0xFF);
    return stream;
}

void SerialInput(benchmark::State& state)
{
    const auto stream = StreamOf(1000);
    SerialLineAssembler assembler;
    std::size_t good = 0;
    for (auto _ : state) {
        // Reads of 100 bytes, as the input thread makes them.
        for (std::size_t at = 0; at < stream.size(); at += 100) {
            const auto part =
                std::span<const std::uint8_t>(stream).subspan(at, std::min<std::size_t>(100, stream.size() - at));
            assembler.Feed(part, [&](std::span<const std::uint8_t> run) {
                good += ClassifyCandidate(run, 8).kind == CandidateKind::Good;
            });
        }
    }
    benchmark::DoNotOptimize(good);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 1000);
    state.SetLabel("frames");
}
BENCHMARK(SerialInput);

void StationQueueRoundTrip(benchmark::State& state)
{
    platform::ManualClock clock;
    BusTiming timing;
    SerialOutQueue out;
    CQueueOut queue(out, timing, clock);
    queue.Start(3);
    CPackFrame f;
    f.InitHeader(8, 3, 255);
    CPack p;
    p.BuildShort(12, 3, 12, 8, PackCommand::ParameterWord, 5);
    f.AddPack(p);
    SerialOutQueue::Element e;
    for (auto _ : state) {
        queue.Push(f, true);
        while (!out.TryPop(e)) { }
        queue.OnMark(e.frame.IdentValue());
        while (!queue.IsIdle()) { }
    }
    queue.Stop();
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(StationQueueRoundTrip);

} // namespace

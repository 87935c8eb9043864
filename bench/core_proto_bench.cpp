// Throughput of the lift-bus protocol core: pack build and decode, frame build and parse,
// CRC-8 and the tree's send path. Bytes processed are pack or frame bytes, so runs before and
// after a change compare per byte as well as per item.

#include "core/bus/crc8.h"
#include "core/bus/device_tree.h"
#include "core/bus/pack.h"
#include "core/bus/pack_frame.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes StateReply18()
{
    Bytes b{0x01, 0x17, 0x3F, 0x3F, 0x00, 26, 0x00, 0x3A};
    for (int i = 0; i < 8; ++i)
        b.push_back(static_cast<std::uint8_t>(0x15 + i));
    b.push_back(0x01);
    b.push_back(0x00);
    return b;
}

Bytes RawReport58()
{
    Bytes b{0x01, 0x17, 0x3F, 0x3F, 0x00, 29, 0x11, 0x03, 0x0A};
    while (b.size() < 57)
        b.push_back(static_cast<std::uint8_t>(b.size() & 0x3F));
    b.push_back(0x21);
    return b;
}

// Seven 7-byte packs: the fullest frame of short requests (57 bytes).
CPackFrame FullFrame()
{
    CPackFrame frame;
    frame.Init(0, 7, 16);
    CPack pack;
    for (int i = 0; i < 7; ++i) {
        pack.BuildShort(5, 7, 255, 15, PackCommand::ParameterWord, i);
        frame.AddPack(pack);
    }
    return frame;
}

void BM_PackBuildCommand(benchmark::State& state)
{
    const Bytes data{13, 1, 0, 0};
    CPack pack;
    for (auto _ : state) {
        pack.BuildCommand(5, 7, 255, 15, 3, PackCommand::DeviceRequest, 14, data, 65);
        benchmark::DoNotOptimize(pack);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * pack.Length());
}
BENCHMARK(BM_PackBuildCommand);

void BM_PackBuildMemoryWrite(benchmark::State& state)
{
    Bytes data(33);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i * 7);
    CPack pack;
    for (auto _ : state) {
        pack.BuildMemoryRequest(5, 7, 255, 15, true, 0x123, 33, data);
        benchmark::DoNotOptimize(pack);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * pack.Length());
}
BENCHMARK(BM_PackBuildMemoryWrite);

void BM_PackDecode(benchmark::State& state, Bytes (*make)())
{
    const Bytes bytes = make();
    CPack pack;
    for (auto _ : state) {
        benchmark::DoNotOptimize(pack.Parse(bytes));
        benchmark::DoNotOptimize(pack);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK_CAPTURE(BM_PackDecode, state_reply_18, StateReply18);
BENCHMARK_CAPTURE(BM_PackDecode, raw_report_58, RawReport58);

void BM_FrameBuild(benchmark::State& state)
{
    CPack pack;
    pack.BuildShort(5, 7, 255, 15, PackCommand::ParameterWord, 1);
    CPackFrame frame;
    for (auto _ : state) {
        frame.Init(0, 7, 16);
        for (int i = 0; i < 7; ++i)
            frame.AddPack(pack);
        benchmark::DoNotOptimize(frame);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * frame.Length());
}
BENCHMARK(BM_FrameBuild);

void BM_FrameParse(benchmark::State& state, bool withMarks)
{
    const CPackFrame built = FullFrame();
    Bytes wire(built.Bytes().begin(), built.Bytes().end());
    if (withMarks) {
        wire.resize(50); // room for marks within 63 bytes: six whole packs and a cut one
        for (std::size_t at = 1; at < wire.size() && wire.size() < 63; at += 5)
            wire.insert(wire.begin() + static_cast<std::ptrdiff_t>(at), static_cast<std::uint8_t>(0x40 | at));
    }
    CPackFrame frame;
    CPack pack;
    for (auto _ : state) {
        frame.Load(wire);
        benchmark::DoNotOptimize(frame.IsValid());
        for (auto packs = frame.Packs(); packs.Next(pack);)
            benchmark::DoNotOptimize(pack);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(wire.size()));
}
BENCHMARK_CAPTURE(BM_FrameParse, seven_packs, false);
BENCHMARK_CAPTURE(BM_FrameParse, with_marks, true);

void BM_Crc8(benchmark::State& state)
{
    Bytes bytes(static_cast<std::size_t>(state.range(0)));
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 31);
    for (auto _ : state)
        benchmark::DoNotOptimize(FrameCheckByte(bytes));
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Crc8)->Arg(1)->Arg(10)->Arg(63)->Arg(4096);

class NullDisp : public CDisp {
public:
    void SendPack(CPult*, CPackFrame* frame) override { benchmark::DoNotOptimize(frame->Bytes().data()); }
};

// One command through the tree of a desktop program and out: build, route, append, flush.
void BM_TreeSendAndFlush(benchmark::State& state)
{
    NullDisp root;
    CDev* device = AddDesktopDevice(root, 3, 5, 7, std::make_unique<CDev>(3, nullptr), 255, 15);
    const Bytes data{13, 1, 0, 0};
    for (auto _ : state) {
        device->SendCommand(8, PackCommand::DeviceRequest, 14, data, 65);
        device->Flush();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TreeSendAndFlush);

} // namespace

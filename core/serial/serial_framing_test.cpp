#include "core/serial/serial_framing.h"

#include "core/bus/crc8.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using Bytes = std::vector<std::uint8_t>;

CPackFrame Frame(int src, int dst, std::initializer_list<std::uint8_t> packBytes)
{
    CPackFrame f;
    f.InitHeader(src, dst, 255);
    CPack p;
    p.BuildRaw(12, dst, 12, src, PackCommand::NodeInfoRequest);
    (void)packBytes;
    f.AddPack(p);
    return f;
}

Bytes Wire(const CPackFrame& f) { return BuildWireFrame(f); }

std::vector<Bytes> Cut(SerialLineAssembler& a, const Bytes& stream)
{
    std::vector<Bytes> out;
    a.Feed(stream, [&](std::span<const std::uint8_t> run) { out.emplace_back(run.begin(), run.end()); });
    return out;
}

TEST(BuildWireFrame, SeparatorFrameCheckSeparatorZero)
{
    CPackFrame f;
    f.InitHeader(8, 3, 255);
    CPack p;
    p.BuildRaw(12, 3, 12, 8, PackCommand::NodeInfoRequest); // 6 bytes, frame 8: header, length byte, pack
    f.AddPack(p);
    const Bytes w = Wire(f);
    ASSERT_EQ(w.size(), static_cast<std::size_t>(f.Length()) + 4);
    EXPECT_EQ(w.front(), 0xFF);
    EXPECT_EQ(Bytes(w.begin() + 1, w.end() - 3), Bytes(f.Bytes().begin(), f.Bytes().end()));
    EXPECT_EQ(w[w.size() - 3], FrameCheckByte(f.Bytes()));
    EXPECT_EQ(w[w.size() - 2], 0xFF);
    EXPECT_EQ(w.back(), 0x00);
}

TEST(SerialLineAssembler, FrameBetweenSeparatorsAndTheTrailerDiscarded)
{
    const Bytes a = Wire(Frame(3, 8, {}));
    const Bytes b = Wire(Frame(5, 8, {}));
    Bytes stream = a;
    stream.insert(stream.end(), b.begin(), b.end());
    stream.push_back(0xFF); // a later frame's start ends the second
    SerialLineAssembler asm1;
    const auto runs = Cut(asm1, stream);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0], Bytes(a.begin(), a.end() - 2));
    EXPECT_EQ(runs[1], Bytes(b.begin(), b.end() - 2));
}

TEST(SerialLineAssembler, FrameSplitOverAnyReadsGivesTheSameCandidates)
{
    const Bytes a = Wire(Frame(3, 8, {}));
    Bytes stream = a;
    stream.push_back(0xFF);
    SerialLineAssembler whole;
    const auto expected = Cut(whole, stream);
    for (std::size_t chunk = 1; chunk <= stream.size(); ++chunk) {
        SCOPED_TRACE(chunk);
        SerialLineAssembler split;
        std::vector<Bytes> got;
        for (std::size_t at = 0; at < stream.size(); at += chunk) {
            const auto part = std::span<const std::uint8_t>(stream).subspan(at, std::min(chunk, stream.size() - at));
            auto more = Cut(split, Bytes(part.begin(), part.end()));
            got.insert(got.end(), more.begin(), more.end());
        }
        EXPECT_EQ(got, expected);
    }
}

TEST(SerialLineAssembler, RunsWithoutSeparatorPast101BytesAreDropped)
{
    SerialLineAssembler a;
    Bytes stream = {0xFF};
    stream.insert(stream.end(), 150, 0x01);
    const Bytes good = Wire(Frame(3, 8, {}));
    stream.insert(stream.end(), good.begin(), good.end());
    stream.push_back(0xFF);
    const auto runs = Cut(a, stream);
    // The overlong run is gone without a candidate; the frame after it is intact.
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0], Bytes(good.begin(), good.end() - 2));
}

TEST(ClassifyCandidate, EveryOutcome)
{
    const auto run = [](const CPackFrame& f, bool breakCrc) {
        Bytes w = Wire(f);
        w.resize(w.size() - 2);
        if (breakCrc)
            w.back() ^= 0x01;
        return w;
    };
    CPackFrame broken;
    broken.InitHeader(3, 8, 255);
    const Bytes brokenBytes = {0x38, 0x07, 1, 2}; // a length byte running past the end
    CPackFrame loaded;
    loaded.Load(brokenBytes);

    struct Row {
        const char* name;
        Bytes run;
        CandidateKind kind;
    };
    const Row rows[] = {
        {"good from station 3", run(Frame(3, 8, {}), false), CandidateKind::Good},
        {"good broadcast", run(Frame(3, 15, {}), false), CandidateKind::Good},
        {"our own echo", run(Frame(8, 3, {}), false), CandidateKind::Echo},
        {"bad check byte for us", run(Frame(3, 8, {}), true), CandidateKind::BadCrc},
        {"bad check byte for all", run(Frame(3, 15, {}), true), CandidateKind::BadCrc},
        {"bad check byte for station 5", run(Frame(3, 5, {}), true), CandidateKind::Ignored},
        {"broken chain", run(loaded, false), CandidateKind::BadPacket},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ClassifyCandidate(row.run, 8).kind, row.kind);
    }
}

TEST(ClassifyCandidate, MarksAreSplitOutOfTheFrame)
{
    CPackFrame f = Frame(3, 8, {});
    f.SetIdent(4);
    f.AddMark(9);
    Bytes w = Wire(f);
    w.resize(w.size() - 2);
    const Candidate c = ClassifyCandidate(w, 8);
    ASSERT_EQ(c.kind, CandidateKind::Good);
    EXPECT_EQ(c.frame.IdentValue(), 4);
    ASSERT_EQ(c.frame.MarkCount(), 1);
    EXPECT_EQ(c.frame.Marks()[0], 9);
}

// Hostile streams: random bytes, long runs without FF, cut frames. The assembler and the
// classifier take any of it without faults (the sanitizer build runs this too).
TEST(SerialLineFuzz, AnyByteStreamIsSafe)
{
    std::mt19937 rng(20240403);
    SerialLineAssembler a;
    std::size_t candidates = 0;
    for (int round = 0; round < 2000; ++round) {
        Bytes stream(rng() % 300);
        const int mode = round % 3;
        for (auto& b : stream)
            b = mode == 0 ? static_cast<std::uint8_t>(rng())
                          : (mode == 1 ? static_cast<std::uint8_t>(rng() % 0xFF) : 0);
        if (mode == 2) {
            const Bytes good = Wire(Frame(3, 8, {}));
            stream.assign(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(rng() % good.size()));
            stream.push_back(0xFF);
        }
        a.Feed(stream, [&](std::span<const std::uint8_t> run) {
            ++candidates;
            const Candidate c = ClassifyCandidate(run, 8);
            EXPECT_LE(c.frame.Length(), CPackFrame::kMaxLength);
        });
    }
    EXPECT_GT(candidates, 0u);
}

} // namespace

// Kvintor's serial line: the assembler cuts any byte stream, in reads of any size, into
// candidates of at most its buffer; a frame classified good comes from a candidate that its
// own wire form gives again, and the frame's marks and ident are what the link layer acts on.

#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_input.h"
#include "core/serial/serial_framing.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::FuzzInput in(data, size);
    const int own = in.Byte() & 0x0F;
    SerialLineAssembler line;
    std::vector<std::vector<std::uint8_t>> candidates;
    while (!in.Empty()) {
        const auto read = in.Take(1 + in.Byte() % 40);
        line.Feed(read, [&](std::span<const std::uint8_t> run) {
            FUZZ_CHECK(run.size() <= SerialLineAssembler::kBufferSize);
            FUZZ_CHECK(run.size() > 3 && run[0] == 0xFF);
            candidates.emplace_back(run.begin(), run.end());
        });
        FUZZ_CHECK(line.Pending() <= SerialLineAssembler::kBufferSize);
    }
    for (const auto& run : candidates) {
        const Candidate c = ClassifyCandidate(run, own);
        FUZZ_CHECK(c.frame.Length() <= CPackFrame::kMaxLength);
        FUZZ_CHECK(c.frame.MarkCount() <= CPackFrame::kMaxLength);
        if (c.kind != CandidateKind::Good && c.kind != CandidateKind::Echo)
            continue;
        FUZZ_CHECK(c.kind != CandidateKind::Good || c.frame.IsValid());
        CPack pack;
        for (auto packs = c.frame.Packs(); packs.Next(pack);)
            FUZZ_CHECK(pack.Length() >= CPackFrame::kMinPackLength && pack.Length() <= CPackFrame::kMaxPackLength);
        // Its wire form, cut again, is the same frame (without the marks it came with).
        const std::vector<std::uint8_t> wire = BuildWireFrame(c.frame);
        SerialLineAssembler again;
        int found = 0;
        std::vector<std::uint8_t> bytes = wire;
        bytes.push_back(0xFF); // the next frame's start closes the run
        again.Feed(bytes, [&](std::span<const std::uint8_t> rerun) {
            const Candidate back = ClassifyCandidate(rerun, own);
            FUZZ_CHECK(back.kind == c.kind);
            FUZZ_CHECK(std::vector<std::uint8_t>(back.frame.Bytes().begin(), back.frame.Bytes().end()) ==
                       std::vector<std::uint8_t>(c.frame.Bytes().begin(), c.frame.Bytes().end()));
            ++found;
        });
        // A header alone (an echo whose bytes were all marks) is too short to be a candidate:
        // the receiver takes it for line noise.
        FUZZ_CHECK(found == (c.frame.Length() > 1 ? 1 : 0));
    }
    return 0;
}

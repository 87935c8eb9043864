#include "core/serial/serial_framing.h"

#include "core/bus/crc8.h"

std::vector<std::uint8_t> BuildWireFrame(const CPackFrame& frame)
{
    std::vector<std::uint8_t> wire;
    const auto bytes = frame.Bytes();
    wire.reserve(bytes.size() + 4);
    wire.push_back(0xFF);
    wire.insert(wire.end(), bytes.begin(), bytes.end());
    wire.push_back(FrameCheckByte(bytes));
    wire.push_back(0xFF);
    wire.push_back(0x00);
    return wire;
}

Candidate ClassifyCandidate(std::span<const std::uint8_t> run, int own)
{
    Candidate out;
    if (run.size() < 3 || run[0] != 0xFF)
        return out;
    const auto bytes = run.subspan(1, run.size() - 2);
    const std::uint8_t check = run.back();
    out.frame.Load(bytes);
    if (FrameCheckByte(bytes) != check) {
        const int dst = out.frame.GetDestinationNibble();
        out.kind = (dst == own || dst == 15) ? CandidateKind::BadCrc : CandidateKind::Ignored;
        return out;
    }
    if (out.frame.GetSourceNibble() == own) {
        out.kind = CandidateKind::Echo;
        return out;
    }
    if (out.frame.IsValid()) {
        out.kind = CandidateKind::Good;
        return out;
    }
    // Bytes after the header (and ident), once the marks are out: a broken chain.
    out.kind = out.frame.Length() > out.frame.FirstPackOffset() ? CandidateKind::BadPacket : CandidateKind::Ignored;
    return out;
}

#pragma once

// Frames on the serial line: FF, frame bytes, check byte, FF, 00. The receiver takes every FF
// as a separator, so the trailing 00 starts a two-byte run that the next FF throws away.

#include "core/bus/pack_frame.h"

#include <cstdint>
#include <span>
#include <vector>

// The wire bytes of a frame: L + 4 for a frame of L bytes.
std::vector<std::uint8_t> BuildWireFrame(const CPackFrame& frame);

// Cuts a byte stream into candidate frames (FF + frame + check byte) across any number of
// reads. Runs of 101 bytes without FF are dropped without a trace.
class SerialLineAssembler {
public:
    static constexpr std::size_t kBufferSize = 101;

    // Feeds bytes; `candidate` is called with each complete candidate (FF first).
    template <class F> void Feed(std::span<const std::uint8_t> bytes, F&& candidate)
    {
        for (std::uint8_t b : bytes) {
            if (m_Count >= kBufferSize)
                m_Count = 0;
            if (b == 0xFF && m_Count > 0) {
                if (m_Buffer[0] == 0xFF && m_Count > 3)
                    candidate(std::span<const std::uint8_t>(m_Buffer.data(), m_Count));
                m_Count = 0;
            }
            m_Buffer[m_Count++] = b;
        }
    }
    void Reset() { m_Count = 0; }
    std::size_t Pending() const { return m_Count; }

private:
    std::array<std::uint8_t, kBufferSize> m_Buffer{};
    std::size_t m_Count = 0;
};

// What a candidate is, and the frame loaded from it.
enum class CandidateKind {
    Good,      // valid frame from another station
    Echo,      // our own transmission heard back (source 8)
    BadPacket, // check byte right, packs do not chain: "Ошибочный пакет" line
    BadCrc,    // check byte wrong, for us or all: "Ошибочная контрольная сумма" line
    Ignored,   // check byte wrong, for another station; or nothing in it
};

struct Candidate {
    CandidateKind kind = CandidateKind::Ignored;
    CPackFrame frame;
};

// Classifies FF + frame bytes + check byte (`run` as the assembler gives it) for the station
// `own` (8).
Candidate ClassifyCandidate(std::span<const std::uint8_t> run, int own);

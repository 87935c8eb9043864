#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

// Collects the pieces of one configuration text (command 8) and finds what is missing.
// Indexes are unsigned 16-bit; 0 is never a piece, and once the last piece is known nothing
// beyond its index belongs to the text. The caps keep a hostile or broken peer
// from making it ask without end or grow without limit: past them the text has failed.
class CConfigPieces {
public:
    static constexpr int kMaxGapRequests = 256;           // repeat requests per arriving piece
    static constexpr int kMaxPieces = 8192;               // pieces of one text
    static constexpr std::size_t kMaxTextUnits = 2 << 20; // UTF-16 units of one text (4 MiB)

    enum class Result {
        Pending,  // wait for more pieces
        Complete, // every piece from 1 to the last is here
        Failed,   // a cap was passed: the request fails
    };

    void Reset(int number);
    int Number() const noexcept { return m_Number; }
    // Takes one piece; `missing` receives the indexes to ask again (at most kMaxGapRequests).
    Result Add(unsigned index, std::u16string text, bool last, std::vector<unsigned>& missing);
    bool LastSeen() const noexcept { return m_LastSeen; }
    bool Failed() const noexcept { return m_Failed; }
    std::size_t Count() const noexcept { return m_Pieces.size(); }
    // The texts joined in index order, as raw UTF-16 (a pair split over two pieces joins).
    std::u16string Join() const;

private:
    Result Check(std::vector<unsigned>* missing);

    int m_Number = -1;
    std::map<unsigned, std::u16string> m_Pieces;
    std::size_t m_Units = 0;
    bool m_LastSeen = false;
    unsigned m_LastIndex = 0;
    bool m_Failed = false;
};

// The layout of a configuration piece's data: number, index, flags, UTF-16LE text. False for
// data shorter than 6 bytes; an odd last text byte is dropped.
bool ParseConfigPiece(std::span<const std::uint8_t> data, int& number, unsigned& index, bool& last,
                      std::u16string& text);

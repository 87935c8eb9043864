// The remote receiver's configuration pieces: any piece data parses or is refused, and any
// order of pieces completes, waits or fails within the caps; a completed text joins every
// piece in index order.

#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_input.h"
#include "remote/config_pieces.h"

#include <map>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::FuzzInput in(data, size);
    CConfigPieces pieces;
    pieces.Reset(1);
    std::map<unsigned, std::u16string> taken; // the first text of each index
    unsigned lastIndex = 0;                   // of the first piece marked last
    CConfigPieces::Result result = CConfigPieces::Result::Pending;
    while (!in.Empty() && result == CConfigPieces::Result::Pending) {
        const auto piece = in.Take(6 + in.Byte() % 24);
        int number = 0;
        unsigned index = 0;
        bool last = false;
        std::u16string text;
        if (!ParseConfigPiece(piece, number, index, last, text)) {
            FUZZ_CHECK(piece.size() < 6);
            continue;
        }
        FUZZ_CHECK(text.size() * 2 <= piece.size());
        std::vector<unsigned> missing;
        result = pieces.Add(index, text, last, missing);
        if (result == CConfigPieces::Result::Failed)
            break;
        FUZZ_CHECK(missing.size() <= static_cast<std::size_t>(CConfigPieces::kMaxGapRequests));
        for (unsigned m : missing)
            FUZZ_CHECK(m != 0);
        if (index != 0 && (lastIndex == 0 || index <= lastIndex))
            taken.emplace(index, text);
        if (last && index != 0 && lastIndex == 0)
            lastIndex = index;
    }
    if (result == CConfigPieces::Result::Complete) {
        FUZZ_CHECK(pieces.LastSeen());
        std::u16string joined;
        unsigned expected = 1;
        for (const auto& [index, text] : taken) {
            if (index > lastIndex)
                break;
            FUZZ_CHECK(index == expected++);
            joined += text;
        }
        FUZZ_CHECK(expected == lastIndex + 1);
        FUZZ_CHECK(pieces.Join() == joined);
    }
    return 0;
}

#include "remote/config_pieces.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct PieceStep {
    unsigned index;
    bool last;
};

struct PieceRow {
    const char* name;
    std::vector<PieceStep> steps;
    std::vector<std::vector<unsigned>> asked; // repeat requests after each step
    CConfigPieces::Result result;             // after the last step
};

TEST(ConfigPieces, GapsDuplicatesAndOrder)
{
    using R = CConfigPieces::Result;
    const PieceRow rows[] = {
        {"1 2 4(last) 3", {{1, false}, {2, false}, {4, true}, {3, false}}, {{}, {}, {3}, {}}, R::Complete},
        {"1 1 3(last)", {{1, false}, {1, false}, {3, true}}, {{}, {}, {2}}, R::Pending},
        {"2(last) 1", {{2, true}, {1, false}}, {{1}, {}}, R::Complete},
        {"1(last)", {{1, true}}, {{}}, R::Complete},
        {"index 0 is dropped", {{0, false}, {1, true}}, {{}, {}}, R::Complete},
        {"last far ahead", {{1, false}, {60000, true}}, {{}, {}}, R::Failed},
        {"a piece beyond the last is dropped", {{1, false}, {40000, false}, {2, true}}, {{}, {}, {}}, R::Complete},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CConfigPieces pieces;
        pieces.Reset(7);
        R result = R::Pending;
        for (std::size_t i = 0; i < row.steps.size(); ++i) {
            std::vector<unsigned> missing;
            result = pieces.Add(row.steps[i].index, u"p" + std::u16string(1, char16_t(u'0' + row.steps[i].index % 10)),
                                row.steps[i].last, missing);
            EXPECT_EQ(missing, row.asked[i]) << "step " << i;
        }
        EXPECT_EQ(result, row.result);
    }
}

TEST(ConfigPieces, JoinsRawUnitsSoASplitPairSurvives)
{
    CConfigPieces pieces;
    pieces.Reset(0);
    std::vector<unsigned> missing;
    // U+1F600 as a surrogate pair split over pieces 1 and 2, given in reverse order.
    pieces.Add(2, std::u16string(1, char16_t(0xDE00)) + u"b", true, missing);
    pieces.Add(1, u"a" + std::u16string(1, char16_t(0xD83D)), false, missing);
    EXPECT_EQ(pieces.Join(), u"a\U0001F600b");
}

TEST(ConfigPieces, CapsOnPiecesAndText)
{
    CConfigPieces pieces;
    pieces.Reset(0);
    std::vector<unsigned> missing;
    const std::u16string big(CConfigPieces::kMaxTextUnits / 2 + 1, u'x');
    EXPECT_EQ(pieces.Add(1, big, false, missing), CConfigPieces::Result::Pending);
    EXPECT_EQ(pieces.Add(2, big, false, missing), CConfigPieces::Result::Failed);
    EXPECT_TRUE(pieces.Failed());
    EXPECT_EQ(pieces.Add(3, u"", true, missing), CConfigPieces::Result::Failed);
}

TEST(ConfigPieces, ParseTakesUnsignedIndexAndDropsAnOddByte)
{
    const std::uint8_t data[] = {3, 0, 0xFF, 0xFF, 1, 0, 'A', 0, 'B'};
    int number = 0;
    unsigned index = 0;
    bool last = false;
    std::u16string text;
    ASSERT_TRUE(ParseConfigPiece(data, number, index, last, text));
    EXPECT_EQ(number, 3);
    EXPECT_EQ(index, 65535u);
    EXPECT_TRUE(last);
    EXPECT_EQ(text, u"A");
    EXPECT_FALSE(ParseConfigPiece(std::span<const std::uint8_t>(data, 5), number, index, last, text));
}

} // namespace

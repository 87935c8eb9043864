// Merging, whole records copied as they are or one by one, against the packets AddPack builds.

#include "remote/pack_rmt.h"

#include "remote/testsupport/rmt_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace rmt_test;

CPackRmt PacksOf(const std::vector<int>& lengths, bool clear = false, int ident = 0)
{
    CPackRmt p;
    p.InitCommand(0);
    for (int length : lengths)
        EXPECT_TRUE(p.AddPack(PackOfLength(length)));
    if (clear)
        p.SetClearFlag();
    p.SetIdent(ident);
    p.Seal();
    return p;
}

bool SameBytes(const CPackRmt& a, const CPackRmt& b)
{
    return std::equal(a.Bytes().begin(), a.Bytes().end(), b.Bytes().begin(), b.Bytes().end());
}

TEST(PackRmtMerge, EqualsThePacketsAddPackBuilds)
{
    struct Row {
        const char* name;
        std::vector<int> head;
        std::vector<int> other;
        bool otherClear;
        std::size_t moved; // records of `other` that fit
        int otherIdent;
    };
    const Row rows[] = {
        {"one pack", {15}, {15}, false, 1, 0},
        {"three packs, all fit", {15}, {10, 20, 30}, false, 3, 0},
        {"the clear flag comes along", {15}, {15}, true, 1, 0},
        {"what is left keeps its ident, all moved", {15}, {10, 20}, true, 2, 9},
        {"what is left keeps its ident, some moved", {58, 58, 40}, {20, 50}, false, 1, 9},
        {"only the first fits", {58, 58, 40}, {20, 50, 6}, false, 1, 0},
        // Three packs of 58 make L = 194; a pack fits while L + its length <= 241.
        {"up to the limit exactly", {58, 58, 58}, {47}, false, 1, 0},
        {"past the limit by one", {58, 58, 58}, {48, 5}, false, 0, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CPackRmt head = PacksOf(row.head);
        CPackRmt other = PacksOf(row.other, row.otherClear, row.otherIdent);
        const CPackRmt otherBefore = other;
        const bool merged = head.Merge(other);
        EXPECT_EQ(merged, row.moved > 0);

        std::vector<int> into = row.head;
        into.insert(into.end(), row.other.begin(), row.other.begin() + static_cast<std::ptrdiff_t>(row.moved));
        CPackRmt expected = PacksOf(into, merged && row.otherClear);
        CPackRmt rest =
            PacksOf(std::vector<int>(row.other.begin() + static_cast<std::ptrdiff_t>(row.moved), row.other.end()),
                    row.otherClear, row.otherIdent);
        EXPECT_TRUE(SameBytes(head, expected));
        EXPECT_TRUE(head.CheckCrc());
        EXPECT_EQ(head.ClearFlag(), merged && row.otherClear);
        if (!merged) {
            EXPECT_TRUE(SameBytes(other, otherBefore));
        } else {
            // What stays behind is the rest alone; an emptied packet holds no records.
            EXPECT_TRUE(SameBytes(other, rest));
            EXPECT_TRUE(other.CheckCrc());
            EXPECT_EQ(other.HasRecords(), row.moved < row.other.size());
        }

        // The taking form: the same packet, and an `other` whose records all moved is left
        // as it was for its caller to drop.
        CPackRmt taker = PacksOf(row.head);
        CPackRmt taken = otherBefore;
        const auto moved = taker.MergeTaking(taken);
        const auto expectedMoved = row.moved == 0 ? CPackRmt::Moved::None
            : row.moved == row.other.size()       ? CPackRmt::Moved::All
                                                  : CPackRmt::Moved::Some;
        EXPECT_EQ(moved, expectedMoved);
        taker.Seal();
        EXPECT_TRUE(SameBytes(taker, head));
        EXPECT_TRUE(SameBytes(taken, moved == CPackRmt::Moved::Some ? rest : otherBefore));
    }
}

// As the send queue merges its heads: several taken in a row, the CRC stored once.
TEST(PackRmtMerge, SeveralTakenThenOneSealEqualsMergingEach)
{
    CPackRmt each = PacksOf({15});
    CPackRmt sealed = each;
    for (int length : {10, 20, 30, 40}) {
        CPackRmt a = PacksOf({length});
        CPackRmt b = a;
        ASSERT_TRUE(each.Merge(a));
        ASSERT_EQ(sealed.MergeTaking(b), CPackRmt::Moved::All);
    }
    sealed.Seal();
    EXPECT_TRUE(SameBytes(each, sealed));
    EXPECT_TRUE(sealed.CheckCrc());
}

} // namespace

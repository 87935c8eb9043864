#include "core/text/text_format.h"

#include <gtest/gtest.h>

namespace {

TEST(FormatText, Conversions)
{
    struct Row {
        const char* name;
        std::string got;
        const char* want;
    };
    const Row rows[] = {
        {"progress", FormatText("Выгрузка %d/%d", {3, 32}), "Выгрузка 3/32"},
        {"zero padded", FormatText("%05d_%03d_%02d", {7, 5, 3}), "00007_005_03"},
        {"padded negative", FormatText("%05d", {-12}), "-0012"},
        {"blank padded", FormatText("[%4d]", {7}), "[   7]"},
        {"text", FormatText("файл %s", {std::string("a b.N01")}), "файл a b.N01"},
        {"hex of an HRESULT", FormatText("0x%x", {static_cast<std::int64_t>(static_cast<std::int32_t>(0x80004005))}),
         "0x80004005"},
        {"percent", FormatText("100%% %d", {1}), "100% 1"},
        {"upper hex bytes", FormatText("%d:%02X%02X", {5, 0xAB, 7}), "5:AB07"},
        {"unsigned", FormatText("%u", {-1}), "4294967295"},
        {"missing value stays", FormatText("%d of %d", {1}), "1 of %d"},
        {"unknown conversion stays", FormatText("%q %d", {4}), "%q 4"},
        {"number for text", FormatText("[%s]", {42}), "[42]"},
        {"text for number", FormatText("[%d]", {std::string("17x")}), "[17]"},
        {"trailing percent", FormatText("50%", {}), "50%"},
        {"smallest number", FormatText("%d", {INT64_MIN}), "-9223372036854775808"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.got, row.want);
    }
}

} // namespace

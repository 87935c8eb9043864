#include "platform/number_words.h"

#include <gtest/gtest.h>

namespace {

using platform::CountedWord;
using platform::CountText;

TEST(NumberWordsTest, EachCountTakesItsForm)
{
    struct Row {
        const char* name;
        std::int64_t count;
        CountedWord word;
        const char* text;
    };
    const Row rows[] = {
        {"one", 1, CountedWord::Byte, "1 байт"},
        {"few", 24, CountedWord::Byte, "24 байта"},
        {"many", 25, CountedWord::Byte, "25 байт"},
        {"zero", 0, CountedWord::Byte, "0 байт"},
        {"eleven is many", 11, CountedWord::Byte, "11 байт"},
        {"twelve to fourteen are many", 114, CountedWord::Word, "114 слов"},
        {"twenty-one is one", 21, CountedWord::Word, "21 слово"},
        {"a hundred and one is one", 101, CountedWord::Block, "101 блок"},
        {"a hundred and eleven is many", 111, CountedWord::Block, "111 блоков"},
        {"two lines", 2, CountedWord::Line, "2 строки"},
        {"five lines", 5, CountedWord::Line, "5 строк"},
        {"one line", 1, CountedWord::Line, "1 строка"},
        {"a whole image", 2048, CountedWord::Byte, "2048 байт"},
        {"sixty-four", 64, CountedWord::Byte, "64 байта"},
        {"negative as its size", -3, CountedWord::Block, "-3 блока"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(CountText(row.count, row.word), row.text);
    }
}

} // namespace

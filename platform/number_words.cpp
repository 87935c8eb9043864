#include "platform/number_words.h"

namespace platform {

namespace {

struct WordForms {
    const char* one;
    const char* few;
    const char* many;
};

// The many form of a byte is the counting form the tables use ("524288 байт").
constexpr WordForms kForms[] = {
    {"байт", "байта", "байт"},
    {"слово", "слова", "слов"},
    {"блок", "блока", "блоков"},
    {"строка", "строки", "строк"},
};

} // namespace

const char* CountedWordForm(std::int64_t count, CountedWord word) noexcept
{
    const WordForms& forms = kForms[static_cast<int>(word)];
    const std::uint64_t n = count < 0 ? 0 - static_cast<std::uint64_t>(count) : static_cast<std::uint64_t>(count);
    const std::uint64_t lastTwo = n % 100;
    const std::uint64_t last = n % 10;
    if (lastTwo >= 11 && lastTwo <= 14)
        return forms.many;
    if (last == 1)
        return forms.one;
    if (last >= 2 && last <= 4)
        return forms.few;
    return forms.many;
}

std::string CountText(std::int64_t count, CountedWord word)
{
    return std::to_string(count) + " " + CountedWordForm(count, word);
}

} // namespace platform

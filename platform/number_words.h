#pragma once

// The Russian word that follows a count: "1 байт", "24 байта", "2048 байт". Every text that
// counts bytes, words, blocks or lines takes its word from here.

#include <cstdint>
#include <string>

namespace platform {

enum class CountedWord { Byte, Word, Block, Line };

// The word's form after `count`: one (1, 21, 101), few (2-4, 22-24) or many (0, 5-20, 11-14).
const char* CountedWordForm(std::int64_t count, CountedWord word) noexcept;

// The count and its word: "24 байта".
std::string CountText(std::int64_t count, CountedWord word);

} // namespace platform

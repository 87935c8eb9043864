#pragma once

// A program's or resource library's product version: four 16-bit numbers, major first.

#include <cstdint>
#include <string>

struct ProductVersion {
    std::uint16_t major = 0;
    std::uint16_t minor = 0;
    std::uint16_t build = 0;
    std::uint16_t revision = 0;

    bool operator==(const ProductVersion&) const = default;
};

// "%d.%d.%d.%d", as the About box shows it.
std::string FormatProductVersion(const ProductVersion& version);
// "%05d%05d" of major and minor: the text by which resource library versions compare.
std::string ResourceVersionKey(const ProductVersion& version);
// A resource library serves when its key is not below the program's: (major, minor)
// compared in that order; build and revision take no part.
bool IsResourceVersionAcceptable(const ProductVersion& library, const ProductVersion& own);

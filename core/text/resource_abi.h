#pragma once

// The C interface of a resource library (libTavrix.so and the others): the programs find
// these two functions by name after loading the library.

#include <cstdint>

extern "C" {
// Fills the product version, major first; returns 1, or 0 when the library has none.
using ZorvResourceVersionFunction = int(std::uint16_t version[4]);
// The UTF-8 text of string `id`, ending with a zero byte; null when the library has no
// such string. The text lives as long as the library stays loaded.
using ZorvResourceStringFunction = const char*(int id);
}

inline constexpr char kResourceVersionSymbol[] = "ZorvResourceVersion";
inline constexpr char kResourceStringSymbol[] = "ZorvResourceString";

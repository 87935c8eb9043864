#pragma once

// Fills a pattern from the string tables ("Выгрузка %d/%d") with values. The pattern comes
// from a table at run time, so it is never handed to printf: only %d, %u, %x, %X, %s and %% with an
// optional '0' flag and width are understood, a conversion without a value stays as written,
// and a value of the wrong sort is written in the sort the conversion asks for.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

using TextArg = std::variant<std::int64_t, std::string>;

std::string FormatText(std::string_view pattern, std::initializer_list<TextArg> args);

#pragma once

// The text form of a string table, as the files in resources/strings/ hold it:
//   # a comment line
//   41000 "ЛБ НОРК"
// One row a line: the id (decimal, 1..2147483647), blanks, the text in double quotes with
// \" \\ \n \t \r as the only escapes; blank lines and '#' lines are skipped; ids rise
// strictly from row to row; the file is UTF-8.

#include <string>
#include <string_view>
#include <vector>

struct StringTableTextRow {
    int id = 0;
    std::string text;
    int line = 0; // 1-based line of the file
};

struct StringTableText {
    std::vector<StringTableTextRow> rows;
    std::string error; // empty when the whole text was read
    int errorLine = 0;

    bool Ok() const noexcept { return error.empty(); }
};

// Reads the whole text; stops at the first bad line with its number and the reason.
StringTableText ParseStringTableText(std::string_view content);
// The row as the text form writes it (without the line end).
std::string FormatStringTableRow(int id, std::string_view text);

#pragma once

// Test-only helpers of the catalogue tests: the built catalogue, lookups as display lines and
// tables of them, row counts by form, runs of values, and text checks.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "catalog/station_catalog.h"

namespace station_test {

// The catalogue built from the compiled-in data, one for the whole test program. A structured
// lookup in dictionary 22 rewrites the mnemonic of the row it finds, so a test that makes one
// takes a catalogue of its own (FreshCatalogTest).
inline StationMessageCatalog& SharedCatalog()
{
    static StationMessageCatalog catalog;
    return catalog;
}

// A catalogue built afresh for each test.
class FreshCatalogTest : public ::testing::Test {
protected:
    StationMessageCatalog catalog_;
};

// The dictionary with the key; throws std::runtime_error, which fails the test, when the
// catalogue has none.
inline const StationDictionary& Dictionary(const StationMessageCatalog& catalog, int key)
{
    const StationDictionary* d = catalog.Find(key);
    if (d == nullptr)
        throw std::runtime_error("no dictionary " + std::to_string(key));
    return *d;
}

inline const StationDictionary& Dictionary(int key) { return Dictionary(SharedCatalog(), key); }

// Position of the key's dictionary in the catalogue's build order; throws when there is none.
inline int CatalogIndex(const StationMessageCatalog& catalog, int key)
{
    const std::vector<StationDictionary>& all = catalog.Dictionaries();
    for (size_t i = 0; i < all.size(); ++i) {
        if (all[i].key == key)
            return static_cast<int>(i);
    }
    throw std::runtime_error("no dictionary " + std::to_string(key));
}

inline int CatalogIndex(int key) { return CatalogIndex(SharedCatalog(), key); }

// The display line of the row that the event code finds, or nullopt. A code row shows no
// value, whatever value is passed.
inline std::optional<std::string> CodeLine(const StationMessageCatalog& catalog, int key, uint16_t code, int value = 0)
{
    const StationMessage* row = FindMessageByCode(catalog, key, code);
    if (row == nullptr)
        return std::nullopt;
    return FormatStationMessage(value, *row);
}

inline std::optional<std::string> CodeLine(int key, uint16_t code, int value = 0)
{
    return CodeLine(SharedCatalog(), key, code, value);
}

// The display line of the row that the structured message finds, or nullopt.
inline std::optional<std::string> StructuredLine(StationMessageCatalog& catalog, int key, int cls, int sub, int value)
{
    const StationMessage* row = FindStructuredMessage(catalog, key, cls, sub, value);
    if (row == nullptr)
        return std::nullopt;
    return FormatStationMessage(value, *row);
}

inline std::optional<std::string> StructuredLine(int key, int cls, int sub, int value)
{
    return StructuredLine(SharedCatalog(), key, cls, sub, value);
}

// An expected line of a table; null: no row.
inline std::optional<std::string> Expected(const char* line)
{
    return line == nullptr ? std::nullopt : std::optional<std::string>(line);
}

struct CodeLineCase {
    const char* name;
    int key;
    uint16_t code;
    const char* line; // null: no row
};

struct StructuredLineCase {
    const char* name;
    int key;
    int cls;
    int sub;
    int value;
    const char* line; // null: no row
};

// Each row's lookup, in table order, against its expected line.
inline void ExpectCodeLines(const StationMessageCatalog& catalog, std::span<const CodeLineCase> cases)
{
    for (const CodeLineCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CodeLine(catalog, c.key, c.code), Expected(c.line));
    }
}

inline void ExpectCodeLines(std::span<const CodeLineCase> cases) { ExpectCodeLines(SharedCatalog(), cases); }

inline void ExpectStructuredLines(StationMessageCatalog& catalog, std::span<const StructuredLineCase> cases)
{
    for (const StructuredLineCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(StructuredLine(catalog, c.key, c.cls, c.sub, c.value), Expected(c.line));
    }
}

inline void ExpectStructuredLines(std::span<const StructuredLineCase> cases)
{
    ExpectStructuredLines(SharedCatalog(), cases);
}

// No structured request of these keys, classes first..last, sub-codes and values finds a row.
inline void ExpectNoStructuredRows(StationMessageCatalog& catalog, std::initializer_list<int> keys, int firstClass,
                                   int lastClass, std::initializer_list<int> subs, std::initializer_list<int> values)
{
    for (int key : keys) {
        for (int cls = firstClass; cls <= lastClass; ++cls) {
            for (int sub : subs) {
                for (int value : values) {
                    EXPECT_EQ(FindStructuredMessage(catalog, key, cls, sub, value), nullptr)
                        << "key " << key << " class " << cls << " sub-code " << sub << " value " << value;
                }
            }
        }
    }
}

inline void ExpectNoStructuredRows(std::initializer_list<int> keys, int firstClass, int lastClass,
                                   std::initializer_list<int> subs, std::initializer_list<int> values)
{
    ExpectNoStructuredRows(SharedCatalog(), keys, firstClass, lastClass, subs, values);
}

// Station messages 0xFF00 + n, all but the remote terminal's 0xFFF0, find no row.
inline void ExpectNoNumberedMessages(const StationMessageCatalog& catalog, int key)
{
    for (int n = 0; n <= 0xFF; ++n) {
        if (n == 0xF0)
            continue;
        EXPECT_EQ(FindMessageByCode(catalog, key, static_cast<uint16_t>(0xFF00 + n)), nullptr) << n;
    }
}

inline void ExpectNoNumberedMessages(int key) { ExpectNoNumberedMessages(SharedCatalog(), key); }

// Every event code from..to finds a row exactly when it is one of codes; one failure for each
// code that does not.
inline void ExpectRowsForExactlyTheseCodes(const StationMessageCatalog& catalog, int key, const std::set<int>& codes,
                                           int from = 0, int to = 0xFFFF)
{
    for (int c = from; c <= to; ++c) {
        const bool found = FindMessageByCode(catalog, key, static_cast<uint16_t>(c)) != nullptr;
        if (found != (codes.count(c) == 1)) {
            ADD_FAILURE() << "key " << key << " code 0x" << std::hex << c << (found ? ": found" : ": no row");
        }
    }
}

inline void ExpectRowsForExactlyTheseCodes(int key, const std::set<int>& codes, int from = 0, int to = 0xFFFF)
{
    ExpectRowsForExactlyTheseCodes(SharedCatalog(), key, codes, from, to);
}

// A code row as the code entry form makes it: only the event code, mnemonic and text set.
inline void ExpectPlainCodeRow(const StationMessage& m)
{
    EXPECT_EQ(m.kind, 0);
    EXPECT_EQ(m.sub, 0);
    EXPECT_EQ(m.lo, 0);
    EXPECT_EQ(m.hi, 0);
    EXPECT_EQ(m.display, 0);
    EXPECT_NE(m.code, 0);
}

// A row with every field given, also combinations that no entry form makes.
inline StationMessage MessageRow(int kind, int sub, int lo, int hi, int code, std::string mnemonic, std::string text,
                                 int display)
{
    StationMessage m;
    m.kind = kind;
    m.sub = sub;
    m.lo = lo;
    m.hi = hi;
    m.code = code;
    m.mnemonic = std::move(mnemonic);
    m.text = std::move(text);
    m.display = display;
    return m;
}

// The event code of every row, in dictionary order.
inline std::vector<int> RowCodes(const StationDictionary& d)
{
    std::vector<int> out;
    for (const StationMessage& m : d.messages)
        out.push_back(m.code);
    return out;
}

// The rows of a dictionary by form; a row of a kind outside 0..5 counts only in rows.
struct KindCounts {
    int rows = 0;
    int code = 0;                // code rows (kind 0)
    std::array<int, 6> single{}; // class rows for one value, by class 1..5; [0] stays 0
    int rangeHex = 0;            // range rows showing the value in hexadecimal
    int rangeDec = 0;            // range rows showing sub-code * 256 + value
};

inline KindCounts CountKinds(const StationDictionary& d)
{
    KindCounts n;
    n.rows = static_cast<int>(d.messages.size());
    for (const StationMessage& m : d.messages) {
        if (m.kind < 0 || m.kind > 5)
            continue;
        if (m.kind == 0) {
            ++n.code;
        } else if (m.lo != m.hi) {
            ++(m.display == 1 ? n.rangeDec : n.rangeHex);
        } else {
            ++n.single[static_cast<size_t>(m.kind)];
        }
    }
    return n;
}

// Every row of a kind 0..5, and the counts by form as expected.
inline void ExpectKindCounts(const StationDictionary& d, const KindCounts& expected)
{
    for (size_t i = 0; i < d.messages.size(); ++i) {
        EXPECT_GE(d.messages[i].kind, 0) << "row " << i + 1;
        EXPECT_LE(d.messages[i].kind, 5) << "row " << i + 1;
    }
    const KindCounts got = CountKinds(d);
    EXPECT_EQ(got.rows, expected.rows) << "rows";
    EXPECT_EQ(got.code, expected.code) << "code rows";
    EXPECT_EQ(got.single, expected.single) << "class rows for one value, by class";
    EXPECT_EQ(got.rangeHex, expected.rangeHex) << "hexadecimal range rows";
    EXPECT_EQ(got.rangeDec, expected.rangeDec) << "decimal range rows";
}

struct KindCountCase {
    const char* name;
    int key;
    KindCounts counts;
};

// Every value of the inclusive runs, in the order given, each plus offset.
inline std::vector<int> ValueList(const std::vector<std::pair<int, int>>& runs, int offset = 0)
{
    std::vector<int> out;
    for (const auto& [from, to] : runs) {
        for (int v = from; v <= to; ++v)
            out.push_back(offset + v);
    }
    return out;
}

inline std::set<int> ValueSet(const std::vector<std::pair<int, int>>& runs)
{
    const std::vector<int> values = ValueList(runs);
    return std::set<int>(values.begin(), values.end());
}

inline bool IsAscii(std::string_view s)
{
    for (char c : s) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    }
    return true;
}

// Decodes UTF-8 into out. Empty when s is well-formed, otherwise what is wrong with its first
// bad sequence.
inline std::string DecodeUtf8(std::string_view s, std::u32string& out)
{
    out.clear();
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            out.push_back(c);
            ++i;
            continue;
        }
        size_t len = 0;
        char32_t cp = 0;
        if ((c & 0xE0) == 0xC0) {
            len = 2;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4;
            cp = c & 0x07;
        } else {
            return "byte " + std::to_string(c);
        }
        if (i + len > s.size())
            return "sequence cut short";
        for (size_t k = 1; k < len; ++k) {
            const auto t = static_cast<unsigned char>(s[i + k]);
            if ((t & 0xC0) != 0x80)
                return "bad continuation byte";
            cp = (cp << 6) | (t & 0x3F);
        }
        if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000)) {
            return "overlong form";
        }
        if (cp >= 0xD800 && cp <= 0xDFFF)
            return "surrogate";
        if (cp > 0x10FFFF)
            return "beyond U+10FFFF";
        out.push_back(cp);
        i += len;
    }
    return {};
}

// The code points of well-formed UTF-8; throws std::runtime_error otherwise.
inline std::u32string CodePoints(std::string_view s)
{
    std::u32string out;
    const std::string problem = DecodeUtf8(s, out);
    if (!problem.empty())
        throw std::runtime_error("not UTF-8: " + problem);
    return out;
}

} // namespace station_test

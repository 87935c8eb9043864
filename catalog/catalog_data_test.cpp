// The data compiled into the program: every file present, rebuilt byte for byte from the
// catalogue, the row counts, and the hygiene of every row.

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "catalog/station_catalog.h"
#include "catalog/station_data.h"
#include "catalog/testsupport/station_test_support.h"

namespace {

using namespace station_test;

std::string FileName(int key)
{
    char name[32];
    std::snprintf(name, sizeof name, "dict_%02d.tsv", key);
    return name;
}

std::optional<std::string> ReadSourceFile(int key)
{
    std::ifstream in(std::string(ZORV_CATALOG_DATA_DIR) + "/" + FileName(key), std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

// Empty when s is well-formed UTF-8 of printable characters, all in the Basic Multilingual
// Plane; otherwise what is wrong.
std::string TextProblem(std::string_view s)
{
    std::u32string points;
    if (const std::string problem = DecodeUtf8(s, points); !problem.empty()) {
        return "not UTF-8: " + problem;
    }
    for (char32_t cp : points) {
        if (cp < 0x20 || cp == 0x7F)
            return "control character " + std::to_string(cp);
        if (cp >= 0x80 && cp < 0xA0)
            return "C1 control character";
        if (cp > 0xFFFF)
            return "character outside the Basic Multilingual Plane";
        if (cp == 0xFEFF || cp == 0xFFFE || cp == 0xFFFF)
            return "byte-order mark or non-character";
    }
    return {};
}

TEST(CatalogDataChecker, FlagsBadText)
{
    EXPECT_EQ(TextProblem("Режим «Удаленного терминала» №"), "");
    for (const char* bad : {"a\tb", "a\rb", "a\x01", "\xD0", "\xD0\x41", "\xC0\xAF", "\xED\xA0\x80", "\xF0\x9F\x98\x80",
                            "\xC2\x85", "\xFF", "\xEF\xBB\xBF"}) {
        SCOPED_TRACE(bad);
        EXPECT_NE(TextProblem(bad), "");
    }
}

TEST(CatalogData, EveryDictionaryFileIsEmbedded)
{
    std::string missing;
    for (int key : MissingStationDictionaries())
        missing += " " + FileName(key);
    EXPECT_TRUE(missing.empty()) << "no data file in this build for:" << missing;
}

TEST(CatalogData, EmbeddedBytesAreTheSourceFiles)
{
    for (const EmbeddedStationDictionary& e : EmbeddedStationDictionaries()) {
        SCOPED_TRACE(FileName(e.key));
        const std::optional<std::string> source = ReadSourceFile(e.key);
        ASSERT_TRUE(source.has_value()) << "embedded but gone from the source tree";
        EXPECT_TRUE(*source == e.tsv) << "the build embeds an older copy; rebuild";
    }
}

TEST(CatalogData, DictionariesStandInBuildOrder)
{
    const int order[] = {0,  1,  2,  3,  4,  5,  7,  8,  9, 10, 11, 12, 15, 13, 14, 17, 19,
                         24, 16, 18, 20, 21, 22, 23, 25, 6, 26, 27, 28, 29, 30, 31, 32, 33};
    const auto& dictionaries = SharedCatalog().Dictionaries();
    ASSERT_EQ(dictionaries.size(), std::size(order));
    for (size_t i = 0; i < std::size(order); ++i) {
        EXPECT_EQ(dictionaries[i].key, order[i]) << "position " << i;
    }
}

TEST(CatalogData, DumpGivesTheSourceFilesByteForByte)
{
    for (int key = 0; key < kStationDictionaryCount; ++key) {
        SCOPED_TRACE(FileName(key));
        const std::optional<std::string> source = ReadSourceFile(key);
        if (!source) {
            ADD_FAILURE() << "missing from " << ZORV_CATALOG_DATA_DIR;
            continue;
        }
        const StationDictionary* d = SharedCatalog().Find(key);
        ASSERT_NE(d, nullptr);
        const std::string dumped = DumpStationDictionary(*d);
        if (dumped == *source)
            continue;
        // Name the first line that differs.
        std::istringstream a(dumped);
        std::istringstream b(*source);
        std::string la;
        std::string lb;
        for (int line = 1;; ++line) {
            const bool ha = static_cast<bool>(std::getline(a, la));
            const bool hb = static_cast<bool>(std::getline(b, lb));
            if (!ha && !hb) {
                ADD_FAILURE() << "line ends differ";
                break;
            }
            if (ha != hb || la != lb) {
                ADD_FAILURE() << "line " << line << "\n  built:  " << (ha ? la : "(none)")
                              << "\n  source: " << (hb ? lb : "(none)");
                break;
            }
        }
    }
}

struct Counts {
    int key;
    KindCounts counts;
};

// The row counts of every dictionary, with the row kinds of each.
const Counts kCounts[] = {
    {0, {.rows = 1, .code = 1}},
    {1, {.rows = 78, .code = 78}},
    {2, {.rows = 68, .code = 68}},
    {3, {.rows = 102, .code = 102}},
    {4, {.rows = 83, .code = 83}},
    {5, {.rows = 111, .code = 111}},
    {6, {.rows = 51, .code = 51}},
    {7, {.rows = 45, .code = 45}},
    {8, {.rows = 37, .code = 37}},
    {9, {.rows = 257, .code = 257}},
    {10, {.rows = 257, .code = 257}},
    {11, {.rows = 68, .code = 68}},
    {12, {.rows = 28, .code = 28}},
    {13, {.rows = 287, .code = 2, .single = {0, 285}}},
    {14, {.rows = 577, .code = 2, .single = {0, 527}, .rangeHex = 48}},
    {15, {.rows = 17, .code = 2, .single = {0, 15}}},
    {16, {.rows = 69, .code = 2, .single = {0, 67}}},
    {17, {.rows = 123, .code = 2, .single = {0, 0, 121}}},
    {18, {.rows = 26, .code = 26}},
    {19, {.rows = 83, .code = 2, .single = {0, 0, 0, 81}}},
    {20, {.rows = 32, .code = 32}},
    {21, {.rows = 32, .code = 32}},
    {22, {.rows = 4, .code = 2, .single = {0, 1, 1}}},
    {23, {.rows = 71, .code = 2, .single = {0, 69}}},
    {24, {.rows = 225, .code = 2, .single = {0, 0, 0, 0, 113, 110}}},
    {25, {.rows = 69, .code = 69}},
    {26, {.rows = 240, .code = 240}},
    {27, {.rows = 60, .code = 60}},
    {28, {.rows = 257, .code = 257}},
    {29, {.rows = 137, .code = 2, .single = {0, 129}, .rangeDec = 6}},
    {30, {.rows = 69, .code = 69}},
    {31, {.rows = 71, .code = 71}},
    {32, {.rows = 37, .code = 37}},
    {33, {.rows = 58, .code = 58}},
};

TEST(CatalogData, RowCountsOfEveryDictionary)
{
    int rows = 0;
    int code = 0;
    int cls = 0;
    int range = 0;
    for (const Counts& c : kCounts) {
        const KindCounts& n = c.counts;
        int classRows = 0;
        for (int k : n.single)
            classRows += k;
        ASSERT_EQ(n.code + classRows + n.rangeHex + n.rangeDec, n.rows) << "table, key " << c.key;
        rows += n.rows;
        code += n.code;
        cls += classRows;
        range += n.rangeHex + n.rangeDec;
    }
    ASSERT_EQ(rows, 3730);
    ASSERT_EQ(code, 2157);
    ASSERT_EQ(cls, 1519);
    ASSERT_EQ(range, 54);

    int built = 0;
    for (const Counts& c : kCounts) {
        SCOPED_TRACE(FileName(c.key));
        const StationDictionary* d = SharedCatalog().Find(c.key);
        ASSERT_NE(d, nullptr);
        ExpectKindCounts(*d, c.counts);
        built += static_cast<int>(d->messages.size());
    }
    EXPECT_EQ(built, 3730);
}

TEST(CatalogData, EveryRowIsClean)
{
    // Dictionaries whose class rows carry a mnemonic.
    const std::set<int> withClassMnemonics = {13, 15, 16, 17, 19, 22, 23, 24, 29};
    for (const EmbeddedStationDictionary& e : EmbeddedStationDictionaries()) {
        SCOPED_TRACE(FileName(e.key));
        const StationTsvParse parsed = ParseStationDictionaryTsv(e.tsv);
        ASSERT_TRUE(parsed.ok()) << parsed.error;
        std::set<int> codes;
        // First row answering each (class, sub-code, value); every class or range row must
        // answer at least one value, or an earlier row hides it.
        std::map<std::pair<int, int>, std::array<int, 256>> firstRow;
        for (size_t i = 0; i < parsed.rows.size(); ++i) {
            const StationTsvRow& r = parsed.rows[i];
            SCOPED_TRACE("line " + std::to_string(i + 1));
            for (std::string_view s : {r.mnemonic, r.text}) {
                EXPECT_EQ(TextProblem(s), "") << '"' << s << '"';
                EXPECT_EQ(TrimStationBlanks(s), s) << "blanks at an end of \"" << s << '"';
            }
            if (r.kind == 0) {
                EXPECT_TRUE(codes.insert(r.code).second) << "event code " << r.code << " twice";
                continue;
            }
            EXPECT_TRUE(r.kind >= 1 && r.kind <= 5);
            EXPECT_TRUE(r.sub >= 0 && r.sub <= 255) << "sub-code " << r.sub;
            EXPECT_TRUE(r.lo >= 0 && r.hi <= 255 && r.lo <= r.hi) << r.lo << ".." << r.hi;
            if (r.lo != r.hi) {
                EXPECT_EQ(r.display, e.key == 29 ? 1 : 0);
                EXPECT_TRUE(e.key == 14 || e.key == 29) << "range row in dictionary " << e.key;
            }
            if (!r.mnemonic.empty()) {
                EXPECT_TRUE(withClassMnemonics.count(e.key)) << "class row with a mnemonic";
            }
            if (r.sub < 0 || r.sub > 255 || r.lo < 0 || r.hi > 255 || r.lo > r.hi)
                continue;
            auto [it, fresh] = firstRow.try_emplace({r.kind, r.sub});
            if (fresh)
                it->second.fill(-1);
            bool answers = false;
            for (int v = r.lo; v <= r.hi; ++v) {
                int& owner = it->second[static_cast<size_t>(v)];
                if (owner < 0) {
                    owner = static_cast<int>(i);
                    answers = true;
                }
            }
            EXPECT_TRUE(answers) << "earlier rows answer every value of this row";
        }
    }
}

TEST(CatalogData, ServiceToolAndRemoteTerminalRows)
{
    const std::string rtmAngle = "Режим <Удаленного терминала>";
    const std::string rtmGuillemets = "Режим «Удаленного терминала»";
    const std::string rtmQuotes = "Режим \"Удаленного терминала\"";
    for (int key = 0; key < kStationDictionaryCount; ++key) {
        SCOPED_TRACE(FileName(key));
        const StationDictionary* d = SharedCatalog().Find(key);
        ASSERT_NE(d, nullptr);
        const StationMessage* svt = FindMessageByCode(SharedCatalog(), key, 0x5453);
        if (key == 3) {
            EXPECT_EQ(svt, nullptr);
        } else {
            ASSERT_FALSE(d->messages.empty());
            EXPECT_EQ(svt, &d->messages.front()) << "the SVT row stands first";
            EXPECT_EQ(FormatStationMessage(0, d->messages.front()),
                      key == 30 ? "SVT - Insert Service Tool" : "SVT - Подключен Service Tool");
        }
        const StationMessage* rtm = FindMessageByCode(SharedCatalog(), key, 0xFFF0);
        if (key == 0) {
            EXPECT_EQ(rtm, nullptr);
            EXPECT_EQ(d->messages.size(), 1u);
            continue;
        }
        ASSERT_NE(rtm, nullptr);
        EXPECT_EQ(rtm->mnemonic, "RTM");
        std::string text = rtmAngle;
        if (key == 9 || key == 10)
            text = rtmGuillemets;
        if (key == 6 || key == 21)
            text = rtmQuotes;
        if (key == 28)
            text = "Удаленный терминал";
        if (key == 30)
            text = "Remote terminal";
        EXPECT_EQ(rtm->text, text);
    }
}

TEST(CatalogData, NumberedMessagesCompleteWhereTheStationUsesAll)
{
    for (int key : {9, 10, 28}) {
        SCOPED_TRACE(FileName(key));
        for (int n = 0; n < 256; ++n) {
            EXPECT_NE(FindMessageByCode(SharedCatalog(), key, static_cast<uint16_t>(0xFF00 + n)), nullptr)
                << "message " << n;
        }
    }
}

// What the lift dialog shows: key from the unit, code lookup first, then the structured one.
TEST(CatalogData, LinesAsTheLiftDialogShowsThem)
{
    struct Case {
        const char* name;
        int type;
        int subtype;
        uint16_t code;
        int cls;
        int sub;
        int value;
        const char* line; // null: no row
    };
    const Case cases[] = {
        {"fallback dictionary, SVT", 11, 8, 0x5453, 0, 0, 0, "SVT - Подключен Service Tool"},
        {"fallback dictionary, RTM", 11, 12, 0xFFF0, 0, 0, 0, nullptr},
        {"fallback dictionary, numbered", 12, 25, 0xFF01, 1, 0, 0, nullptr},
        {"fallback dictionary, unknown subtype", 11, 39, 0x5453, 0, 0, 0, "SVT - Подключен Service Tool"},
        {"fallback dictionary, other unit", 16, 0, 0x5453, 0, 0, 0, "SVT - Подключен Service Tool"},
        {"OTIS unit, subtype 0", 7, 0, 0xFF10, 0, 0, 0, "EFO - Аварийный пожарный режим"},
        {"OTIS, the second ERO", 11, 4, 0xFF3B, 0, 0, 0, "ERO - Аварийная эвакуация"},
        {"OTIS, LOCK", 7, 3, 0xFF4B, 0, 0, 0, "LOCK - Система заблокирована (Неустранимая ошибка)"},
        {"SHULK32 has no SVT row", 8, 7, 0x5453, 0, 0, 0, nullptr},
        {"code dictionary, class request", 7, 0, 0, 1, 0, 0, nullptr},
        {"nothing reported", 11, 16, 0, 0, 0, 0, nullptr},
        {"service key number", 11, 16, 0x0007, 0, 0, 0, nullptr},
        {"THYSSEN 00 FF", 11, 16, 0, 1, 0x00, 0xFF, "00FF - Нет связи с управлением лифта"},
        {"THYSSEN 00 FE", 11, 16, 0, 1, 0x00, 0xFE, nullptr},
        {"THYSSEN 01 range", 12, 16, 0, 1, 0x01, 37,
         "0125 - Блокировочный контакт RK или RKD заклинивает на остановке 37"},
        {"THYSSEN 14 range", 11, 16, 0, 1, 0x14, 5, "1405 - Блокировочный контакт RK разомкнут на остановке XX 5"},
        {"THYSSEN 05 41 upper bound", 11, 16, 0, 1, 0x05, 0x41, "0541 - Групповой дефект 65"},
        {"THYSSEN 05 42 own row", 11, 16, 0, 1, 0x05, 0x42,
         "0542 - Количество лифтов в группе и/или остановок в группе недопустимо"},
        {"THYSSEN 05 91 gap", 11, 16, 0, 1, 0x05, 0x91, nullptr},
        {"THYSSEN 0A 00 whole range", 11, 16, 0, 1, 0x0A, 0x00, "0A00 - Частная ошибка 0"},
        {"THYSSEN 0A 05 narrow range", 11, 16, 0, 1, 0x0A, 0x05,
         "0A05 - Цепь безопасности разомкнута: контакт на остановке 5"},
        {"THYSSEN 0A 21", 11, 16, 0, 1, 0x0A, 0x21, "0A21 - Цепь безопасности разомкнута: привод 3AC"},
        {"THYSSEN 0F 0D", 11, 16, 0, 1, 0x0F, 0x0D, "0F0D - Установлен индикатор флажок № 13"},
        {"THYSSEN 7E C0", 11, 16, 0, 1, 0x7E, 0xC0, "7EC0 - MC3: ошибка MH3 распознанная MC3 192"},
        {"THYSSEN 8A 01", 11, 16, 0, 1, 0x8A, 0x01, "8A01 - Ускорение"},
        {"THYSSEN 38 no rows", 11, 16, 0, 1, 0x38, 0x00, nullptr},
        {"THYSSEN class 2", 11, 16, 0, 2, 0x00, 0xFF, nullptr},
        {"THYSSEN code finds RTM", 11, 16, 0xFFF0, 1, 0x00, 0xFF, "RTM - Режим <Удаленного терминала>"},
        {"LS3 value 0, empty text", 11, 19, 0, 2, 0, 0, "00 - "},
        {"LS3 value 112", 11, 19, 0, 2, 0, 112, "112 - VVVF: многократная ошибка"},
        {"LS3 value 14", 11, 19, 0, 2, 0, 14, nullptr},
        {"ORONA decimal range", 12, 28, 0, 1, 5, 130, "1410 - AV_NO_ACTIVACION_LAP1_EN_PISO"},
        {"MIK_EL 0xFF01", 11, 36, 0xFF01, 0, 0, 0, "остановка на этаже"},
        {"LG_DSS 0xFFC9, empty row", 11, 11, 0xFFC9, 0, 0, 0, ""},
        {"DMG SVT", 12, 35, 0x5453, 0, 0, 0, "SVT - Insert Service Tool"},
        {"SCHINDLER class 1", 11, 24, 0, 1, 3, 12, "0312 - Сообщение станции BIONIC"},
        {"SCHINDLER class 2", 12, 24, 0, 2, 1, 2, "258 - Сообщение станции MICONIC"},
        {"SCHINDLER 255 255", 11, 24, 0, 1, 255, 255, "255255 - Сообщение станции BIONIC"},
        {"SCHINDLER class 3", 11, 24, 0, 3, 1, 2, nullptr},
    };
    StationMessageCatalog catalog;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int key = StationDictionaryKey(c.type, c.subtype);
        const StationMessage* row = FindMessageByCode(catalog, key, c.code);
        if (row == nullptr)
            row = FindStructuredMessage(catalog, key, c.cls, c.sub, c.value);
        if (c.line == nullptr) {
            EXPECT_EQ(row, nullptr) << FormatStationMessage(c.value, *row);
        } else {
            ASSERT_NE(row, nullptr);
            EXPECT_EQ(FormatStationMessage(c.value, *row), c.line);
        }
    }
}

} // namespace

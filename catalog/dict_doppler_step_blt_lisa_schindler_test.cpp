// Doppler (key 16), STEP (18), BLT (20), LISA (21) and SCHINDLER (22) station dictionaries.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "catalog/station_catalog.h"
#include "catalog/testsupport/station_test_support.h"

namespace {

using namespace station_test;

constexpr int kDoppler = 16;
constexpr int kStep = 18;
constexpr int kBlt = 20;
constexpr int kLisa = 21;
constexpr int kSchindler = 22;

// Structured lookups in dictionary 22 rewrite its rows: each test builds its own catalogue.
class FiveStationDictionaries : public FreshCatalogTest { };

TEST_F(FiveStationDictionaries, RowAndKindCounts)
{
    const KindCountCase cases[] = {
        {"Doppler", kDoppler, {.rows = 69, .code = 2, .single = {0, 67}}},
        {"STEP", kStep, {.rows = 26, .code = 26}},
        {"BLT", kBlt, {.rows = 32, .code = 32}},
        {"LISA", kLisa, {.rows = 32, .code = 32}},
        {"SCHINDLER", kSchindler, {.rows = 4, .code = 2, .single = {0, 1, 1}}},
    };
    for (const KindCountCase& c : cases) {
        SCOPED_TRACE(c.name);
        const StationDictionary& d = Dictionary(catalog_, c.key);
        ExpectKindCounts(d, c.counts);
        std::set<int> codes;
        for (const StationMessage& m : d.messages) {
            EXPECT_EQ(m.lo, m.hi);
            EXPECT_FALSE(m.mnemonic.empty());
            if (m.kind == 0) {
                EXPECT_TRUE(codes.insert(m.code).second) << "event code " << m.code << " twice";
            }
        }
        EXPECT_EQ(d.messages.front().code, 0x5453);
    }
}

TEST_F(FiveStationDictionaries, BuiltBetweenThyssenAndUelr)
{
    std::vector<int> keys;
    for (const StationDictionary& d : catalog_.Dictionaries())
        keys.push_back(d.key);
    const std::vector<int> expected = {24, kDoppler, kStep, kBlt, kLisa, kSchindler, 23};
    auto first = std::find(keys.begin(), keys.end(), 24);
    ASSERT_LE(first + static_cast<long>(expected.size()), keys.end());
    EXPECT_EQ(std::vector<int>(first, first + static_cast<long>(expected.size())), expected);
}

TEST_F(FiveStationDictionaries, CodeLines)
{
    const CodeLineCase cases[] = {
        {"Doppler service tool", kDoppler, 0x5453, "SVT - Подключен Service Tool"},
        {"Doppler remote terminal", kDoppler, 0xFFF0, "RTM - Режим <Удаленного терминала>"},
        {"Doppler station message", kDoppler, 0xFF01, nullptr},
        {"STEP service tool", kStep, 0x5453, "SVT - Подключен Service Tool"},
        {"STEP remote terminal", kStep, 0xFFF0, "RTM - Режим <Удаленного терминала>"},
        {"STEP 2", kStep, 0xFF02, "2 - Разблокировка замка двери во время движения"},
        {"STEP 17 trimmed", kStep, 0xFF11, "17 - Сбой настроек главного контроллера"},
        {"STEP 39", kStep, 0xFF27, "39 - Защита контактора цепи безопасности"},
        {"STEP 246", kStep, 0xFFF6, "246 - Пожарная опасность"},
        {"STEP 247", kStep, 0xFFF7, "247 - Ревизия"},
        {"STEP 7 missing", kStep, 0xFF07, nullptr},
        {"STEP 0 missing", kStep, 0xFF00, nullptr},
        {"BLT service tool", kBlt, 0x5453, "SVT - Подключен Service Tool"},
        {"BLT E1", kBlt, 0xFF01, "E1 - Разрыв ЦБ"},
        {"BLT E16", kBlt, 0xFF10,
         "E16 - При наличии E22 лифт на крайней нижней площадке, но сигнал направления "
         "неправильный"},
        {"BLT E26", kBlt, 0xFF1A, "E26 - Неисправность платы расширения PM708"},
        {"BLT E27", kBlt, 0xFF1B, "E27 - Неисправность модуля безопасности SM01-001"},
        {"BLT 246", kBlt, 0xFFF6, "246 - Пожарная опасность"},
        {"BLT 247", kBlt, 0xFFF7, "247 - Ревизия"},
        {"BLT remote terminal", kBlt, 0xFFF0, "RTM - Режим <Удаленного терминала>"},
        {"BLT 0 missing", kBlt, 0xFF00, nullptr},
        {"BLT 29 missing", kBlt, 0xFF1D, nullptr},
        {"LISA service tool", kLisa, 0x5453, "SVT - Подключен Service Tool"},
        {"LISA 00", kLisa, 0xFF00, "00 - Нормальная работа"},
        {"LISA 11", kLisa, 0xFF0B, "11 - Installation off internal"},
        {"LISA 12", kLisa, 0xFF0C, "12 - Installation off external"},
        {"LISA 19", kLisa, 0xFF13, "19 - Repatriation run"},
        {"LISA 22", kLisa, 0xFF16, "22 - Excess temp. 2"},
        {"LISA 24", kLisa, 0xFF18, "24 - Excess temp. 1"},
        {"LISA 27", kLisa, 0xFF1B, "27 - Не работает"},
        {"LISA 246", kLisa, 0xFFF6, "246 - Пожарная опасность"},
        {"LISA 247", kLisa, 0xFFF7, "247 - Ревизия"},
        {"LISA straight quotes", kLisa, 0xFFF0, "RTM - Режим \"Удаленного терминала\""},
        {"LISA 28 missing", kLisa, 0xFF1C, nullptr},
        {"SCHINDLER service tool", kSchindler, 0x5453, "SVT - Подключен Service Tool"},
        {"SCHINDLER remote terminal", kSchindler, 0xFFF0, "RTM - Режим <Удаленного терминала>"},
        {"SCHINDLER station message", kSchindler, 0xFF00, nullptr},
    };
    ExpectCodeLines(catalog_, cases);
}

struct NumberedCase {
    const char* name;
    int key;
    std::set<int> numbers; // n of the rows 0xFF00 + n
    int (*mnemonic)(char* out, size_t size, int n);
};

int Decimal(char* out, size_t size, int n) { return std::snprintf(out, size, "%d", n); }
int LetterE(char* out, size_t size, int n) { return std::snprintf(out, size, n >= 0xF6 ? "%d" : "E%d", n); }
int TwoDigits(char* out, size_t size, int n)
{
    return n >= 0xF6 ? std::snprintf(out, size, "%d", n) : std::snprintf(out, size, "%02d", n);
}

// Exactly the listed station messages have rows, each with the mnemonic rule of its station;
// the remote terminal row is not a numbered message.
TEST_F(FiveStationDictionaries, NumberedMessagesAndMnemonics)
{
    const NumberedCase cases[] = {
        {"STEP", kStep, ValueSet({{2, 6}, {8, 13}, {17, 18}, {22, 24}, {31, 32}, {35, 37}, {39, 39}, {246, 247}}),
         Decimal},
        {"BLT", kBlt, ValueSet({{1, 28}, {246, 247}}), LetterE},
        {"LISA", kLisa, ValueSet({{0, 27}, {246, 247}}), TwoDigits},
    };
    for (const NumberedCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.numbers.size() + 2, Dictionary(catalog_, c.key).messages.size());
        for (int n = 0; n <= 0xFF; ++n) {
            if (n == 0xF0)
                continue;
            SCOPED_TRACE(n);
            const StationMessage* row = FindMessageByCode(catalog_, c.key, uint16_t(0xFF00 + n));
            ASSERT_EQ(row != nullptr, c.numbers.count(n) == 1);
            if (row == nullptr)
                continue;
            char mnemonic[16];
            c.mnemonic(mnemonic, sizeof mnemonic, n);
            EXPECT_EQ(row->mnemonic, mnemonic);
            EXPECT_FALSE(row->text.empty());
        }
    }
}

TEST_F(FiveStationDictionaries, RowOrderOfTheNumberedStations)
{
    const struct {
        const char* name;
        int key;
        int second; // event code of row 2
        int last;   // event code of the last row
    } cases[] = {
        {"STEP", kStep, 0xFFF0, 0xFFF7},
        {"BLT", kBlt, 0xFF01, 0xFFF0},
        {"LISA", kLisa, 0xFF00, 0xFFF0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const StationDictionary& d = Dictionary(catalog_, c.key);
        EXPECT_EQ(d.messages[1].code, c.second);
        EXPECT_EQ(d.messages.back().code, c.last);
    }
}

TEST_F(FiveStationDictionaries, DopplerLines)
{
    const StructuredLineCase cases[] = {
        {"0 without text", kDoppler, 1, 0, 0, "0 - "},
        {"1", kDoppler, 1, 0, 1, "1 - Второе исправление при соскальзывании"},
        {"2 trimmed", kDoppler, 1, 0, 2, "2 - Первое исправление при соскальзывании"},
        {"32", kDoppler, 1, 0, 32, "32 - Сначала научить!"},
        {"50", kDoppler, 1, 0, 50, "50 - Oткрывание дверей"},
        {"59", kDoppler, 1, 0, 59, "59 - Maлая скорость вниз"},
        {"60", kDoppler, 1, 0, 60, "60 - Пожарная поездка"},
        {"63", kDoppler, 1, 0, 63, "63 - Жду вызова"},
        {"85 shares the text of 60", kDoppler, 1, 0, 85, "85 - Пожарная поездка"},
        {"87", kDoppler, 1, 0, 87, "87 - Внешние двери не закрыты"},
        {"33 missing", kDoppler, 1, 0, 33, nullptr},
        {"49 missing", kDoppler, 1, 0, 49, nullptr},
        {"64 missing", kDoppler, 1, 0, 64, nullptr},
        {"67 missing", kDoppler, 1, 0, 67, nullptr},
        {"71 missing", kDoppler, 1, 0, 71, nullptr},
        {"74 missing", kDoppler, 1, 0, 74, nullptr},
        {"88 missing", kDoppler, 1, 0, 88, nullptr},
        {"sub-code 1", kDoppler, 1, 1, 1, nullptr},
        {"class 2", kDoppler, 2, 0, 1, nullptr},
        {"class 0", kDoppler, 0, 0, 1, nullptr},
    };
    ExpectStructuredLines(catalog_, cases);
}

TEST_F(FiveStationDictionaries, DopplerValuesAndLookAlikeLetters)
{
    const std::set<int> values = ValueSet({{0, 32}, {50, 63}, {65, 66}, {68, 70}, {72, 73}, {75, 87}});
    ASSERT_EQ(values.size(), 67u);
    for (int value = 0; value <= 0xFF; ++value) {
        SCOPED_TRACE(value);
        const StationMessage* row = FindStructuredMessage(catalog_, kDoppler, 1, 0, value);
        ASSERT_EQ(row != nullptr, values.count(value) == 1);
        if (row == nullptr)
            continue;
        EXPECT_EQ(row->mnemonic, std::to_string(value));
        EXPECT_EQ(row->text.empty(), value == 0);
    }
    // Latin letters at the start of two Cyrillic words.
    const StationMessage* opening = FindStructuredMessage(catalog_, kDoppler, 1, 0, 50);
    const StationMessage* slow = FindStructuredMessage(catalog_, kDoppler, 1, 0, 59);
    ASSERT_TRUE(opening && slow);
    EXPECT_EQ(opening->text.substr(0, 1), "O");
    EXPECT_EQ(opening->text.substr(1, 2), "т");
    EXPECT_EQ(slow->text.substr(0, 2), "Ma");
    EXPECT_EQ(slow->text.substr(2, 2), "л");
}

TEST_F(FiveStationDictionaries, SchindlerRowsAsStored)
{
    const StationDictionary& d = Dictionary(catalog_, kSchindler);
    ASSERT_EQ(d.messages.size(), 4u);
    EXPECT_EQ(d.messages[2].kind, 1);
    EXPECT_EQ(d.messages[3].kind, 2);
    for (const StationMessage* m : {&d.messages[2], &d.messages[3]}) {
        EXPECT_EQ(m->sub, 0);
        EXPECT_EQ(m->lo, 0);
        EXPECT_EQ(m->hi, 0);
        EXPECT_EQ(m->mnemonic, "0");
    }
}

// Each lookup in the Schindler dictionary rewrites the mnemonic of its class's row; the
// cases run in order on one catalogue.
TEST_F(FiveStationDictionaries, SchindlerLookupsInSequence)
{
    const StructuredLineCase cases[] = {
        {"class 1, 3 and 7", kSchindler, 1, 3, 7, "0307 - Сообщение станции BIONIC"},
        {"class 1, 12 and 5", kSchindler, 1, 12, 5, "1205 - Сообщение станции BIONIC"},
        {"class 1, 3 and 12", kSchindler, 1, 3, 12, "0312 - Сообщение станции BIONIC"},
        {"class 2, 1 and 2", kSchindler, 2, 1, 2, "258 - Сообщение станции MICONIC"},
        {"class 2, 0 and 0", kSchindler, 2, 0, 0, "0 - Сообщение станции MICONIC"},
        {"class 1, 255 and 255", kSchindler, 1, 255, 255, "255255 - Сообщение станции BIONIC"},
        {"class 2, 255 and 255", kSchindler, 2, 255, 255, "65535 - Сообщение станции MICONIC"},
        {"class 3", kSchindler, 3, 1, 2, nullptr},
        {"class 4", kSchindler, 4, 1, 2, nullptr},
        {"class 5", kSchindler, 5, 1, 2, nullptr},
        {"class 0", kSchindler, 0, 1, 2, nullptr},
    };
    ExpectStructuredLines(catalog_, cases);
    // Classes that find nothing leave both rows with their own latest mnemonic.
    const StationDictionary& d = Dictionary(catalog_, kSchindler);
    EXPECT_EQ(d.messages[2].mnemonic, "255255");
    EXPECT_EQ(d.messages[3].mnemonic, "65535");
}

TEST_F(FiveStationDictionaries, SchindlerClassesKeepTheirOwnMnemonic)
{
    const StationMessage* bionic = FindStructuredMessage(catalog_, kSchindler, 1, 4, 9);
    const StationMessage* miconic = FindStructuredMessage(catalog_, kSchindler, 2, 1, 2);
    ASSERT_TRUE(bionic && miconic);
    EXPECT_NE(bionic, miconic);
    EXPECT_EQ(bionic->mnemonic, "0409");
    EXPECT_EQ(miconic->mnemonic, "258");
}

} // namespace

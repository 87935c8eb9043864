// МППЛ (key 6) and МППЛ2 (key 26) station dictionaries.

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

constexpr int kMppl = 6;
constexpr int kMppl2 = 26;

std::string LowByteHex(int code)
{
    char buf[8];
    std::snprintf(buf, sizeof buf, "%X", code & 0xFF);
    return buf;
}

class MpplDictionaries : public FreshCatalogTest { };

TEST_F(MpplDictionaries, CodeRowsOnlyInTableOrder)
{
    // Station messages 0xFF00 + n for the runs of n, in table order.
    std::vector<int> mppl = {0x5453};
    for (int code : ValueList({{0x00, 0x06},
                               {0x0F, 0x11},
                               {0x30, 0x31},
                               {0x40, 0x41},
                               {0x43, 0x43},
                               {0x20, 0x21},
                               {0x50, 0x58},
                               {0x60, 0x63},
                               {0x66, 0x66},
                               {0x70, 0x72},
                               {0x80, 0x81},
                               {0x90, 0x94},
                               {0xD0, 0xD3},
                               {0xE0, 0xE0},
                               {0xF1, 0xF3},
                               {0xF0, 0xF0}},
                              0xFF00)) {
        mppl.push_back(code);
    }
    std::vector<int> mppl2 = {0x5453};
    for (int code : ValueList({{0x01, 0x1C},
                               {0x20, 0x45},
                               {0x49, 0x4B},
                               {0x50, 0x50},
                               {0x52, 0x5D},
                               {0x60, 0x7D},
                               {0x80, 0x8E},
                               {0x90, 0x9E},
                               {0xA0, 0xEF},
                               {0x8F, 0x8F},
                               {0xF1, 0xFF},
                               {0xF0, 0xF0}},
                              0xFF00)) {
        mppl2.push_back(code);
    }
    ASSERT_EQ(mppl.size(), 51u);
    ASSERT_EQ(mppl2.size(), 240u);
    EXPECT_EQ(RowCodes(Dictionary(catalog_, kMppl)), mppl);
    EXPECT_EQ(RowCodes(Dictionary(catalog_, kMppl2)), mppl2);
    for (int key : {kMppl, kMppl2}) {
        SCOPED_TRACE(key);
        for (const StationMessage& m : Dictionary(catalog_, key).messages)
            ExpectPlainCodeRow(m);
    }
}

TEST_F(MpplDictionaries, FirstMpplThenMppl2BetweenBg15AndArkel)
{
    const auto at = [&](int key) { return CatalogIndex(catalog_, key); };
    EXPECT_EQ(at(kMppl), at(25) + 1);
    EXPECT_EQ(at(kMppl2), at(kMppl) + 1);
    EXPECT_EQ(at(27), at(kMppl2) + 1);
}

// The mnemonic is the low byte in hexadecimal without leading zeros, except where a row
// says otherwise.
TEST_F(MpplDictionaries, MnemonicRule)
{
    const struct {
        const char* name;
        int key;
        std::vector<std::pair<int, const char*>> exceptions;
    } cases[] = {
        {"МППЛ",
         kMppl,
         {{0x5453, "SVT"}, {0xFFF0, "RTM"}, {0xFF0F, "0F"}, {0xFFF1, "F0"}, {0xFFF2, "F1"}, {0xFFF3, "F2"}}},
        {"МППЛ2", kMppl2, {{0x5453, "SVT"}, {0xFFF0, "RTM"}, {0xFF8F, "F0"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const StationMessage& m : Dictionary(catalog_, c.key).messages) {
            SCOPED_TRACE(m.code);
            auto special = std::find_if(c.exceptions.begin(), c.exceptions.end(),
                                        [&](const auto& e) { return e.first == m.code; });
            EXPECT_EQ(m.mnemonic, special != c.exceptions.end() ? special->second : LowByteHex(m.code));
        }
    }
}

TEST_F(MpplDictionaries, CodeLines)
{
    const CodeLineCase cases[] = {
        {"МППЛ service tool", kMppl, 0x5453, "SVT - Подключен Service Tool"},
        {"МППЛ no fault", kMppl, 0xFF00, "0 - Неисправность отсутствует"},
        {"МППЛ main motor", kMppl, 0xFF01, "1 - Отсутствие потребления ГД"},
        {"МППЛ fire", kMppl, 0xFF66, "66 - Пожарная опасность"},
        {"МППЛ door reversals", kMppl, 0xFFD3, "D3 - Ограничение числа реверсов дверей"},
        {"МППЛ read", kMppl, 0xFFF1, "F0 - Ошибка алгоритма чтения"},
        {"МППЛ write", kMppl, 0xFFF2, "F1 - Ошибка алгоритма записи"},
        {"МППЛ checksum", kMppl, 0xFFF3, "F2 - Несовпадение КС"},
        {"МППЛ straight quotes", kMppl, 0xFFF0, "RTM - Режим \"Удаленного терминала\""},
        {"МППЛ gap 07", kMppl, 0xFF07, nullptr},
        {"МППЛ gap 0E", kMppl, 0xFF0E, nullptr},
        {"МППЛ gap 12", kMppl, 0xFF12, nullptr},
        {"МППЛ gap 1F", kMppl, 0xFF1F, nullptr},
        {"МППЛ gap 42", kMppl, 0xFF42, nullptr},
        {"МППЛ gap 64", kMppl, 0xFF64, nullptr},
        {"МППЛ gap F4", kMppl, 0xFFF4, nullptr},
        {"МППЛ gap FF", kMppl, 0xFFFF, nullptr},
        {"МППЛ service key", kMppl, 0x0001, nullptr},
        {"МППЛ2 service tool", kMppl2, 0x5453, "SVT - Подключен Service Tool"},
        {"МППЛ2 no row for 00", kMppl2, 0xFF00, nullptr},
        {"МППЛ2 main motor", kMppl2, 0xFF01, "1 - Отсутствие потребления ГД на МС"},
        {"МППЛ2 sync", kMppl2, 0xFF10, "10 - Ошибка синхронизации"},
        {"МППЛ2 sync again", kMppl2, 0xFF15, "15 - Ошибка синхронизации"},
        {"МППЛ2 checksum", kMppl2, 0xFF11, "11 - Ошибка КС"},
        {"МППЛ2 checksum again", kMppl2, 0xFF16, "16 - Ошибка КС"},
        {"МППЛ2 short packet", kMppl2, 0xFF12, "12 - Принят неполный пакет"},
        {"МППЛ2 short packet again", kMppl2, 0xFF17, "17 - Принят неполный пакет"},
        {"МППЛ2 two masters", kMppl2, 0xFF13, "13 - В сети присутствуют два ведущих устройства"},
        {"МППЛ2 14 without text", kMppl2, 0xFF14, "14 - "},
        {"МППЛ2 18 without text", kMppl2, 0xFF18, "18 - "},
        {"МППЛ2 door button", kMppl2, 0xFF1A, "1A - <Залипла> кнопка <Двери открыть>"},
        {"МППЛ2 door button again", kMppl2, 0xFF1B, "1B - <Залипла> кнопка <Двери открыть>"},
        {"МППЛ2 cancel button", kMppl2, 0xFF1C, "1C - <Залипла> кнопка <Отмена>"},
        {"МППЛ2 shaft floor 1", kMppl2, 0xFF20, "20 - Проникновение в шахту на 1 этаже(замкнут вспом. конт. ВДШ)"},
        {"МППЛ2 shaft floor 32", kMppl2, 0xFF3F, "3F - Проникновение в шахту на 32 этаже(замкнут вспом. конт. ВДШ)"},
        {"МППЛ2 floor count", kMppl2, 0xFF8E,
         "8E - Подсчитанное количество этажей не соответствует количеству, заданному в "
         "программируемых параметрах"},
        {"МППЛ2 down call 17", kMppl2, 0xFF8F, "F0 - <Залипла> вызывная кнопка вниз 17 ост. для адм.зданий"},
        {"МППЛ2 car button 1", kMppl2, 0xFFA0, "A0 - <Залипла> приказная кнопка 1 ост."},
        {"МППЛ2 car button 32", kMppl2, 0xFFBF, "BF - <Залипла> приказная кнопка 32 ост."},
        {"МППЛ2 up call 1", kMppl2, 0xFFC0, "C0 - <Залипла> вызывная кнопка вверх 1 ост. для адм.зданий"},
        {"МППЛ2 up call 32", kMppl2, 0xFFDF, "DF - <Залипла> вызывная кнопка вверх 32 ост. для адм.зданий"},
        {"МППЛ2 down call 1", kMppl2, 0xFFE0, "E0 - <Залипла> вызывная кнопка вниз 1 ост. для адм.зданий"},
        {"МППЛ2 down call 16", kMppl2, 0xFFEF, "EF - <Залипла> вызывная кнопка вниз 16 ост. для адм.зданий"},
        {"МППЛ2 down call 18", kMppl2, 0xFFF1, "F1 - <Залипла> вызывная кнопка вниз 18 ост. для адм.зданий"},
        {"МППЛ2 down call 32", kMppl2, 0xFFFF, "FF - <Залипла> вызывная кнопка вниз 32 ост. для адм.зданий"},
        {"МППЛ2 remote terminal", kMppl2, 0xFFF0, "RTM - Режим <Удаленного терминала>"},
        {"МППЛ2 gap 1D", kMppl2, 0xFF1D, nullptr},
        {"МППЛ2 gap 1F", kMppl2, 0xFF1F, nullptr},
        {"МППЛ2 gap 46", kMppl2, 0xFF46, nullptr},
        {"МППЛ2 gap 48", kMppl2, 0xFF48, nullptr},
        {"МППЛ2 gap 4C", kMppl2, 0xFF4C, nullptr},
        {"МППЛ2 gap 51", kMppl2, 0xFF51, nullptr},
        {"МППЛ2 gap 5E", kMppl2, 0xFF5E, nullptr},
        {"МППЛ2 gap 7E", kMppl2, 0xFF7E, nullptr},
        {"МППЛ2 gap 9F", kMppl2, 0xFF9F, nullptr},
    };
    ExpectCodeLines(catalog_, cases);
}

// The counting rows: the number in the text rises by one with each code, the down calls
// continuing from 0xFFEF to 0xFF8F and on at 0xFFF1.
TEST_F(MpplDictionaries, Mppl2CountingTexts)
{
    const auto text = [&](int code) {
        const StationMessage* row = FindMessageByCode(catalog_, kMppl2, uint16_t(code));
        return row == nullptr ? std::string("(none)") : row->text;
    };
    std::vector<int> down;
    for (int i = 0; i < 16; ++i)
        down.push_back(0xFFE0 + i);
    down.push_back(0xFF8F);
    for (int i = 0; i < 15; ++i)
        down.push_back(0xFFF1 + i);
    for (int floor = 1; floor <= 32; ++floor) {
        SCOPED_TRACE(floor);
        const std::string n = std::to_string(floor);
        EXPECT_EQ(text(0xFF1F + floor), "Проникновение в шахту на " + n + " этаже(замкнут вспом. конт. ВДШ)");
        EXPECT_EQ(text(0xFF9F + floor), "<Залипла> приказная кнопка " + n + " ост.");
        EXPECT_EQ(text(0xFFBF + floor), "<Залипла> вызывная кнопка вверх " + n + " ост. для адм.зданий");
        EXPECT_EQ(text(down[size_t(floor - 1)]), "<Залипла> вызывная кнопка вниз " + n + " ост. для адм.зданий");
    }
}

TEST_F(MpplDictionaries, OnlyTheStatedRowsAreWithoutText)
{
    const struct {
        const char* name;
        int key;
        std::set<int> empty;
    } cases[] = {
        {"МППЛ", kMppl, {}},
        {"МППЛ2", kMppl2, {0xFF14, 0xFF18}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::set<int> empty;
        for (const StationMessage& m : Dictionary(catalog_, c.key).messages) {
            if (m.text.empty())
                empty.insert(m.code);
        }
        EXPECT_EQ(empty, c.empty);
    }
}

TEST_F(MpplDictionaries, StructuredLookupsFindNothing)
{
    ExpectNoStructuredRows(catalog_, {kMppl, kMppl2}, 1, 5, {0, 1, 0xFF}, {0, 1, 0x53, 0xFF});
}

} // namespace

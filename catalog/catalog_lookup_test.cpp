// Lookups and display lines on small fixture dictionaries, so that they hold whatever data
// the build carries.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "catalog/station_catalog.h"
#include "catalog/testsupport/station_test_support.h"

namespace {

using namespace station_test;

StationMessageCatalog FixtureCatalog()
{
    StationDictionary codes{1,
                            {
                                InitCodeMessage(0x5453, "SVT", "Подключен Service Tool"),
                                InitCodeMessage(0xFF10, "EFO", "Аварийный пожарный режим"),
                                InitCodeMessage(0xFF29, "ERO", "Снятие кабины с <концевых>"),
                                InitCodeMessage(0xFF29, "ERO", "второй ряд того же кода"),
                                InitCodeMessage(0xFFF0, "RTM", "Режим <Удаленного терминала>"),
                            }};
    StationDictionary classes{14,
                              {
                                  InitCodeMessage(0x5453, "SVT", "Подключен Service Tool"),
                                  InitCodeMessage(0xFFF0, "RTM", "Режим <Удаленного терминала>"),
                                  InitClassMessageNoMnemonic(1, 0x00, 0xFF, "Нет связи с управлением лифта"),
                                  InitRangeMessageHex(0x05, 0x00, 0x41, "Групповой дефект"),
                                  InitClassMessageNoMnemonic(1, 0x05, 0x42, "Количество лифтов недопустимо"),
                                  InitRangeMessageHex(0x0A, 0x01, 0x20, "Цепь безопасности разомкнута: контакт"),
                                  InitClassMessageNoMnemonic(1, 0x0A, 0x21, "Цепь безопасности разомкнута: привод 3AC"),
                                  InitRangeMessageHex(0x0A, 0x00, 0xFF, "Частная ошибка"),
                                  InitClassMessage(2, 0, 0, "00", ""),
                                  InitClassMessage(2, 0, 1, "01", "Пассивная ошибка модуля EA"),
                              }};
    StationDictionary schindler{22,
                                {
                                    InitCodeMessage(0x5453, "SVT", "Подключен Service Tool"),
                                    InitCodeMessage(0xFFF0, "RTM", "Режим <Удаленного терминала>"),
                                    InitClassMessage(1, 0, 0, "0", "Сообщение станции BIONIC"),
                                    InitClassMessage(2, 0, 0, "0", "Сообщение станции MICONIC"),
                                }};
    return StationMessageCatalog({codes, classes, schindler, StationDictionary{0, {}}});
}

// Index of the row in its dictionary, or nullopt for none.
std::optional<size_t> RowIndex(const StationMessageCatalog& catalog, int key, const StationMessage* row)
{
    if (row == nullptr)
        return std::nullopt;
    const auto& rows = catalog.Find(key)->messages;
    return static_cast<size_t>(row - rows.data());
}

TEST(CatalogLookup, ByCode)
{
    const StationMessageCatalog catalog = FixtureCatalog();
    struct Case {
        const char* name;
        int key;
        uint16_t code;
        std::optional<size_t> row;
    };
    const Case cases[] = {
        {"first row", 1, 0x5453, 0},
        {"body row", 1, 0xFF10, 1},
        {"two rows of one code: the first answers", 1, 0xFF29, 2},
        {"no such code", 1, 0xFF11, std::nullopt},
        {"service key number has no row", 1, 0x0005, std::nullopt},
        {"code 0 never matches class rows", 14, 0, std::nullopt},
        {"code 0 in a code dictionary", 1, 0, std::nullopt},
        {"class dictionary answers its RTM row", 14, 0xFFF0, 1},
        {"only the keyed dictionary is searched", 14, 0xFF10, std::nullopt},
        {"no dictionary with the key", 5, 0x5453, std::nullopt},
        {"negative key", -1, 0x5453, std::nullopt},
        {"empty dictionary", 0, 0x5453, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RowIndex(catalog, c.key, FindMessageByCode(catalog, c.key, c.code)), c.row);
    }
}

TEST(CatalogLookup, Structured)
{
    StationMessageCatalog catalog = FixtureCatalog();
    struct Case {
        const char* name;
        int key;
        int cls;
        int sub;
        int value;
        std::optional<size_t> row;
    };
    const Case cases[] = {
        {"single value", 14, 1, 0x00, 0xFF, 2},
        {"other value of that sub-code", 14, 1, 0x00, 0xFE, std::nullopt},
        {"range lower bound", 14, 1, 0x05, 0x00, 3},
        {"range upper bound", 14, 1, 0x05, 0x41, 3},
        {"just above the range", 14, 1, 0x05, 0x42, 4},
        {"beyond every row of the sub-code", 14, 1, 0x05, 0x43, std::nullopt},
        {"negative value", 14, 1, 0x05, -1, std::nullopt},
        {"narrow range stands first", 14, 1, 0x0A, 0x05, 5},
        {"single value before the whole range", 14, 1, 0x0A, 0x21, 6},
        {"whole range below the narrow one", 14, 1, 0x0A, 0x00, 7},
        {"whole range above", 14, 1, 0x0A, 0x3B, 7},
        {"sub-code without rows", 14, 1, 0x38, 0x00, std::nullopt},
        {"class 2 row", 14, 2, 0, 1, 9},
        {"class 2 row with empty text", 14, 2, 0, 0, 8},
        {"other class", 14, 3, 0x00, 0xFF, std::nullopt},
        {"class 0 never matches code rows", 14, 0, 0, 0, std::nullopt},
        {"class request on a code dictionary", 1, 1, 0, 0, std::nullopt},
        {"no dictionary with the key", 9, 1, 0x00, 0xFF, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RowIndex(catalog, c.key, FindStructuredMessage(catalog, c.key, c.cls, c.sub, c.value)), c.row);
    }
}

TEST(CatalogLookup, InRangeWalksOneDictionary)
{
    const StationMessageCatalog catalog = FixtureCatalog();
    const StationDictionary& d = *catalog.Find(14);
    EXPECT_EQ(FindMessageInRange(d, 1, 0x0A, 0x20), &d.messages[5]);
    EXPECT_EQ(FindMessageInRange(d, 1, 0x0A, 0x100), nullptr);
    // Without the class-0 guard of the structured lookup, class 0 meets the code rows.
    EXPECT_EQ(FindMessageInRange(d, 0, 0, 0), &d.messages[0]);
}

TEST(CatalogLookup, SchindlerRowsShowTheRequestedNumbers)
{
    StationMessageCatalog catalog = FixtureCatalog();
    const auto& rows = catalog.Find(22)->messages;
    struct Case {
        const char* name;
        int cls;
        int sub;
        int value;
        std::optional<size_t> row;
        const char* line; // of FormatStationMessage(value, row), when found
    };
    const Case cases[] = {
        {"class 1", 1, 3, 12, 2, "0312 - Сообщение станции BIONIC"},
        {"class 1, one digit each", 1, 3, 7, 2, "0307 - Сообщение станции BIONIC"},
        {"class 1, three digits each", 1, 255, 255, 2, "255255 - Сообщение станции BIONIC"},
        {"class 1, zero", 1, 0, 0, 2, "0000 - Сообщение станции BIONIC"},
        {"class 2", 2, 1, 2, 3, "258 - Сообщение станции MICONIC"},
        {"class 2, zero", 2, 0, 0, 3, "0 - Сообщение станции MICONIC"},
        {"class 2, largest", 2, 255, 255, 3, "65535 - Сообщение станции MICONIC"},
        {"class 2 takes sub-code and value as bytes", 2, 0x101, 0x102, 3, "258 - Сообщение станции MICONIC"},
        {"class 3", 3, 1, 2, std::nullopt, nullptr},
        {"class 5", 5, 0, 0, std::nullopt, nullptr},
        {"class 0", 0, 0, 0, std::nullopt, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before1 = rows[2].mnemonic;
        const std::string before2 = rows[3].mnemonic;
        StationMessage* row = FindStructuredMessage(catalog, 22, c.cls, c.sub, c.value);
        ASSERT_EQ(RowIndex(catalog, 22, row), c.row);
        if (row != nullptr) {
            EXPECT_EQ(FormatStationMessage(c.value, *row), c.line);
        } else {
            EXPECT_EQ(rows[2].mnemonic, before1);
            EXPECT_EQ(rows[3].mnemonic, before2);
        }
    }
}

TEST(CatalogLookup, SchindlerRowsKeepTheMnemonicOfTheirOwnLastLookup)
{
    StationMessageCatalog catalog = FixtureCatalog();
    ASSERT_NE(FindStructuredMessage(catalog, 22, 1, 12, 5), nullptr);
    ASSERT_NE(FindStructuredMessage(catalog, 22, 2, 1, 2), nullptr);
    const auto& rows = catalog.Find(22)->messages;
    EXPECT_EQ(rows[2].mnemonic, "1205");
    EXPECT_EQ(rows[3].mnemonic, "258");
    // A code lookup never answers those rows.
    EXPECT_EQ(FindMessageByCode(catalog, 22, 0xFFF0), &rows[1]);
}

TEST(CatalogFormat, AllSevenDisplayForms)
{
    struct Case {
        const char* name;
        StationMessage row;
        int value;
        const char* line;
    };
    const Case cases[] = {
        {"1: mnemonic, single value; a code row prints no value",
         InitCodeMessage(0xFF10, "EFO", "Аварийный пожарный режим"), 37, "EFO - Аварийный пожарный режим"},
        {"1: class row with mnemonic", InitClassMessage(2, 0, 10, "10", "Время движения"), 10, "10 - Время движения"},
        {"1: empty text keeps the separator", InitCodeMessage(0xFF0F, "15 Reserv", ""), 0, "15 Reserv - "},
        {"2: mnemonic over a range", MessageRow(1, 3, 1, 9, 0, "M7", "Текст", 0), 7, "M7 - Текст 7"},
        {"2: display mode does not show", MessageRow(1, 3, 1, 9, 0, "M7", "Текст", 1), 200, "M7 - Текст 200"},
        {"3: code row without mnemonic", InitCodeMessage(0xFF01, "", "остановка на этаже"), 99, "остановка на этаже"},
        {"3: empty mnemonic and text", InitCodeMessage(0xFFC9, "", ""), 5, ""},
        {"4: decimal class row", MessageRow(1, 3, 4, 4, 0, "", "Текст", 1), 99, "772 - Текст"},
        {"4: decimal, zero", MessageRow(3, 0, 0, 0, 0, "", "T", 1), 0, "0 - T"},
        {"5: hexadecimal class row", InitClassMessageNoMnemonic(1, 0, 255, "Нет связи с управлением лифта"), 255,
         "00FF - Нет связи с управлением лифта"},
        {"5: upper-case digits, stored value", InitClassMessageNoMnemonic(5, 0x1A, 0xBC, "X"), 1, "1ABC - X"},
        {"5: empty text", InitClassMessageNoMnemonic(1, 0x7D, 0x12, ""), 0x12, "7D12 - "},
        {"6: decimal range", InitRangeMessageDec(5, 120, 151, "AV_NO_ACTIVACION_LAP1_EN_PISO"), 130,
         "1410 - AV_NO_ACTIVACION_LAP1_EN_PISO"},
        {"6: decimal range, lower bound", InitRangeMessageDec(0, 0, 9, "T"), 0, "0 - T"},
        {"7: hexadecimal range",
         InitRangeMessageHex(1, 0, 255, "Блокировочный контакт RK или RKD заклинивает на остановке"), 37,
         "0125 - Блокировочный контакт RK или RKD заклинивает на остановке 37"},
        {"7: upper-case digits", InitRangeMessageHex(0x0F, 0, 255, "Установлен индикатор флажок №"), 0xAD,
         "0FAD - Установлен индикатор флажок № 173"},
        {"7: empty text", InitRangeMessageHex(0x7E, 0x80, 0xFF, ""), 0xC0, "7EC0 -  192"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FormatStationMessage(c.value, c.row), c.line);
    }
}

TEST(CatalogFormat, NumbersOutsideABytePrintWithoutOverflow)
{
    EXPECT_EQ(FormatStationMessage(1, MessageRow(1, 0x7FFFFFFF, 0, 5, 0, "", "T", 1)), "549755813633 - T");
    EXPECT_EQ(FormatStationMessage(-1, MessageRow(1, 1, -5, 5, 0, "", "T", 0)), "01FFFFFFFF - T -1");
    EXPECT_EQ(FormatStationMessage(0, MessageRow(1, 256, 0, 5, 0, "", "T", 0)), "10000 - T 0");
}

} // namespace

// Dictionaries of the УЭЛР station (class-1 errors by sub-code, value 0) and of the BG15
// station (numbered station messages).

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>

#include "catalog/station_catalog.h"
#include "catalog/testsupport/station_test_support.h"

namespace {

using namespace station_test;

constexpr int kUelr = 23;
constexpr int kBg15 = 25;

TEST(DictUelrBg15, RowAndKindCounts)
{
    const KindCountCase counts[] = {
        {"uelr", kUelr, {.rows = 71, .code = 2, .single = {0, 69}}},
        {"bg15", kBg15, {.rows = 69, .code = 69}},
    };
    for (const KindCountCase& c : counts) {
        SCOPED_TRACE(c.name);
        const StationDictionary& d = Dictionary(c.key);
        ASSERT_EQ(d.messages.size(), static_cast<size_t>(c.counts.rows));
        std::set<int> codes;
        std::set<int> subs;
        for (const StationMessage& m : d.messages) {
            EXPECT_FALSE(m.mnemonic.empty());
            EXPECT_FALSE(m.text.empty());
            EXPECT_EQ(m.display, 0);
            if (m.kind == 0) {
                EXPECT_TRUE(codes.insert(m.code).second) << m.code;
            } else {
                ASSERT_EQ(m.kind, 1);
                EXPECT_EQ(m.lo, 0);
                EXPECT_EQ(m.hi, 0);
                EXPECT_TRUE(subs.insert(m.sub).second) << m.sub;
            }
        }
        ExpectKindCounts(d, c.counts);
        EXPECT_EQ(CodeLine(c.key, 0x5453), "SVT - Подключен Service Tool");
        EXPECT_EQ(CodeLine(c.key, 0xFFF0), "RTM - Режим <Удаленного терминала>");
        EXPECT_EQ(d.messages.front().code, 0x5453);
    }
    EXPECT_EQ(Dictionary(kUelr).messages[1].code, 0xFFF0);
    EXPECT_EQ(Dictionary(kBg15).messages.back().code, 0xFFF0);
}

// The errors that the text of sub-code 44 names stand right after it, in its order.
TEST(DictUelrBg15, UelrInsertionOrder)
{
    const int expected[] = {41, 42, 43, 44,  47,  60,  61,  62,  63,  65,  66,  67,  92,  94,  53, 45, 46, 48,
                            49, 50, 51, 52,  54,  55,  56,  57,  58,  59,  64,  68,  69,  70,  71, 72, 73, 74,
                            75, 76, 77, 78,  80,  81,  82,  83,  84,  85,  86,  87,  88,  89,  90, 91, 95, 96,
                            97, 98, 99, 100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 246};
    const StationDictionary& d = Dictionary(kUelr);
    ASSERT_EQ(d.messages.size(), 2 + std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(d.messages[2 + i].sub, expected[i]) << "row " << 3 + i;
    }
    // The mnemonics of rows 7 to 17 are the numbers in the text of sub-code 44.
    std::string named;
    for (size_t i = 6; i < 17; ++i)
        named += (named.empty() ? "" : ", ") + d.messages[i].mnemonic;
    EXPECT_EQ("Обобщённая ошибка, которой предшествуют ошибки: " + named,
              FindStructuredMessage(SharedCatalog(), kUelr, 1, 44, 0)->text);
}

TEST(DictUelrBg15, UelrMnemonicFollowsSubCode)
{
    struct Mn {
        int sub;
        const char* mnemonic;
    };
    const Mn cases[] = {{41, "41"}, {44, "44"}, {45, "4-"},  {46, "45"},  {52, "51"},  {53, "9*"}, {54, "53"},
                        {60, "59"}, {99, "98"}, {100, "A0"}, {109, "A9"}, {110, "AA"}, {246, "--"}};
    for (const Mn& c : cases) {
        SCOPED_TRACE(c.sub);
        const StationMessage* row = FindStructuredMessage(SharedCatalog(), kUelr, 1, c.sub, 0);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->mnemonic, c.mnemonic);
    }
    for (const StationMessage& m : Dictionary(kUelr).messages) {
        if (m.kind == 0 || m.sub < 54 || m.sub > 99)
            continue;
        EXPECT_EQ(m.mnemonic, std::to_string(m.sub - 1)) << m.sub;
    }
}

TEST(DictUelrBg15, UelrStructuredLookups)
{
    const StructuredLineCase cases[] = {
        {"41", kUelr, 1, 41, 0, "41 - Есть ДНЭ и ДВЭ одновременно, или нет напряжения 24В"},
        {"44", kUelr, 1, 44, 0,
         "44 - Обобщённая ошибка, которой предшествуют ошибки: 46, 59, 60, 61, 62, 64, 65, 66, "
         "91, 93, 9*"},
        {"45", kUelr, 1, 45, 0, "4- - Нет обмена между программным блоком связи с кабиной и кабинным контроллером."},
        {"47", kUelr, 1, 47, 0, "46 - Нештатное размыкание Дк"},
        {"53_trimmed", kUelr, 1, 53, 0, "9* - Нет Пожарной Опасности, но ключ ППП включён."},
        {"60", kUelr, 1, 60, 0, "59 - Обрыв ВКО"},
        {"71_row_0", kUelr, 1, 71, 0, "70 - Нет строки 0 в матрице кабинного контроллера."},
        {"78_row_7", kUelr, 1, 78, 0, "77 - Нет строки 7 в матрице кабинного контроллера."},
        {"81_column_0", kUelr, 1, 81, 0, "80 - Нет ввода столба 0 матрицы кабинного контроллера."},
        {"88_column_7", kUelr, 1, 88, 0, "87 - Нет ввода столба 7 матрицы кабинного контроллера."},
        {"89", kUelr, 1, 89, 0, "88 - Строки 0-7 матрицы кабинного контроллера закорочены на -L."},
        {"100", kUelr, 1, 100, 0, "A0 - Потеря местоположения кабины"},
        {"102_trimmed", kUelr, 1, 102, 0, "A2 - Двери кабины открыты более 30 сек."},
        {"110", kUelr, 1, 110, 0, "AA - Не снят сигнал <Контроль тока> при остановке или исчез при движ."},
        {"246", kUelr, 1, 246, 0, "-- - Пожарная опасность."},

        {"47_value_1_none", kUelr, 1, 47, 1, nullptr},
        {"41_value_255_none", kUelr, 1, 41, 255, nullptr},
        {"79_none", kUelr, 1, 79, 0, nullptr},
        {"93_none", kUelr, 1, 93, 0, nullptr},
        {"40_none", kUelr, 1, 40, 0, nullptr},
        {"111_none", kUelr, 1, 111, 0, nullptr},
        {"245_none", kUelr, 1, 245, 0, nullptr},
        {"class_0_none", kUelr, 0, 47, 0, nullptr},
        {"class_2_none", kUelr, 2, 47, 0, nullptr},
        {"class_5_none", kUelr, 5, 41, 0, nullptr},
    };
    ExpectStructuredLines(cases);
    for (int sub = 0; sub <= 255; ++sub) {
        for (int value = 1; value <= 255; value += 127) {
            EXPECT_EQ(FindStructuredMessage(SharedCatalog(), kUelr, 1, sub, value), nullptr) << sub;
        }
    }
}

TEST(DictUelrBg15, UelrHasNoNumberedMessages) { ExpectNoNumberedMessages(kUelr); }

TEST(DictUelrBg15, Bg15CodeLookups)
{
    const CodeLineCase cases[] = {
        {"1", kBg15, 0xFF01, "1 - 0В или 24В пробой на землю"},
        {"4", kBg15, 0xFF04, "4 - Разрыв цепи безопасности до клеммы «6»"},
        {"5", kBg15, 0xFF05, "5 - Термистор вентилятора(THV)"},
        {"20", kBg15, 0xFF14, "20 - Температура масла превысила 100°С или не подключен датчик"},
        {"36", kBg15, 0xFF24, "36 - Неисправность в программе этажности (PAR 04)"},
        {"37", kBg15, 0xFF25, "37 - Неисправность в программе этажности (PAR 05)"},
        {"38", kBg15, 0xFF26, "38 - Неисправность в программе этажности (PAR 06)"},
        {"46", kBg15, 0xFF2E, "46 - Проблемы в переключателях ограничения движения автоматических дверей"},
        {"49", kBg15, 0xFF31, "49 - Проблемы в переключателях ограничения движения автоматических дверей"},
        {"55", kBg15, 0xFF37,
         "55 - Сбой в работе датчиков CAZA, CAZB или неисправность в плате №57 (плата "
         "выравнивания)"},
        {"56", kBg15, 0xFF38,
         "56 - Сбой в работе датчиков CAZA, CAZB или неисправность в плате №57 (плата "
         "выравнивания)"},
        {"65", kBg15, 0xFF41, "65 - Неисправен инвертор, проверьте коды ошибок инвертора (MLIFT)"},
        {"66", kBg15, 0xFF42, "66 - Неисправен инвертор, проверьте коды ошибок инвертора (MLIFT)"},
        {"79_last_numbered", kBg15, 0xFF4F, "79 - Термостат масляной системы или маш. отделения отключены (O-MTH)"},
        {"rtm_inserted_last", kBg15, 0xFFF0, "RTM - Режим <Удаленного терминала>"},
    };
    ExpectCodeLines(cases);
}

TEST(DictUelrBg15, Bg15NumberedMessagesAndGaps)
{
    std::set<int> present;
    for (int n = 0x01; n <= 0x17; ++n)
        present.insert(n);
    for (int n = 0x1A; n <= 0x1F; ++n)
        present.insert(n);
    for (int n = 0x24; n <= 0x2C; ++n)
        present.insert(n);
    for (int n = 0x2E; n <= 0x42; ++n)
        present.insert(n);
    present.insert(0x45);
    for (int n = 0x49; n <= 0x4F; ++n)
        present.insert(n);
    ASSERT_EQ(present.size(), 67u);
    for (int n = 0; n <= 0xFF; ++n) {
        if (n == 0xF0)
            continue;
        SCOPED_TRACE(n);
        const StationMessage* row = FindMessageByCode(SharedCatalog(), kBg15, static_cast<uint16_t>(0xFF00 + n));
        if (present.count(n) == 0) {
            EXPECT_EQ(row, nullptr);
        } else {
            ASSERT_NE(row, nullptr);
            EXPECT_EQ(row->mnemonic, std::to_string(n));
        }
    }
    // Rows stand in ascending code between SVT and RTM.
    const StationDictionary& d = Dictionary(kBg15);
    for (size_t i = 2; i + 1 < d.messages.size(); ++i) {
        EXPECT_LT(d.messages[i - 1].code, d.messages[i].code) << i;
    }
}

TEST(DictUelrBg15, ClassRequestsOnBg15AnswerNone) { ExpectNoStructuredRows({kBg15}, 0, 5, {0, 1, 41, 255}, {0}); }

TEST(DictUelrBg15, LookAlikeLettersStandAsStored)
{
    // Cyrillic В after the voltages; Cyrillic С after the degree sign.
    EXPECT_EQ(FindMessageByCode(SharedCatalog(), kBg15, 0xFF01)->text.rfind("0\xD0\x92 ", 0), 0u);
    EXPECT_NE(FindMessageByCode(SharedCatalog(), kBg15, 0xFF14)->text.find("100\xC2\xB0\xD0\xA1"), std::string::npos);
    EXPECT_NE(FindStructuredMessage(SharedCatalog(), kUelr, 1, 41, 0)->text.find("24\xD0\x92"), std::string::npos);
}

} // namespace

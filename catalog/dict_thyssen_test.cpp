// THYSSEN (key 14) and THYSSEN(LS3) (key 17) station dictionaries.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "catalog/station_catalog.h"
#include "catalog/testsupport/station_test_support.h"

namespace {

using namespace station_test;

constexpr int kThyssen = 14;
constexpr int kThyssenLs3 = 17;

class ThyssenDictionaries : public FreshCatalogTest { };

TEST_F(ThyssenDictionaries, RowAndKindCounts)
{
    const KindCountCase cases[] = {
        {"THYSSEN", kThyssen, {.rows = 577, .code = 2, .single = {0, 527}, .rangeHex = 48}},
        {"THYSSEN(LS3)", kThyssenLs3, {.rows = 123, .code = 2, .single = {0, 0, 121}}},
    };
    for (const KindCountCase& c : cases) {
        SCOPED_TRACE(c.name);
        const StationDictionary& d = Dictionary(catalog_, c.key);
        ExpectKindCounts(d, c.counts);
        ASSERT_GE(d.messages.size(), 2u);
        EXPECT_EQ(d.messages[0].code, 0x5453);
        EXPECT_EQ(d.messages[1].code, 0xFFF0);
    }
}

TEST_F(ThyssenDictionaries, BuiltInTheOrderOfTheirBuilder)
{
    const auto at = [&](int key) { return CatalogIndex(catalog_, key); };
    EXPECT_EQ(at(kThyssenLs3), at(kThyssen) + 1);
    EXPECT_EQ(at(19), at(kThyssen) + 2);
    EXPECT_EQ(at(24), at(kThyssen) + 3);
    EXPECT_EQ(at(kThyssen), at(13) + 1);
    EXPECT_EQ(at(16), at(24) + 1);
}

TEST_F(ThyssenDictionaries, LookupByCodeFindsOnlyTheServiceRows)
{
    const CodeLineCase cases[] = {
        {"14 service tool", kThyssen, 0x5453, "SVT - Подключен Service Tool"},
        {"14 remote terminal", kThyssen, 0xFFF0, "RTM - Режим <Удаленного терминала>"},
        {"14 station message 0", kThyssen, 0xFF00, nullptr},
        {"14 station message 5", kThyssen, 0xFF05, nullptr},
        {"14 station message 255", kThyssen, 0xFFFF, nullptr},
        {"14 service key", kThyssen, 0x0102, nullptr},
        {"14 nothing reported", kThyssen, 0, nullptr},
        {"17 service tool", kThyssenLs3, 0x5453, "SVT - Подключен Service Tool"},
        {"17 remote terminal", kThyssenLs3, 0xFFF0, "RTM - Режим <Удаленного терминала>"},
        {"17 station message 1", kThyssenLs3, 0xFF01, nullptr},
        {"17 station message 181", kThyssenLs3, 0xFFB5, nullptr},
    };
    ExpectCodeLines(catalog_, cases);
}

TEST_F(ThyssenDictionaries, StructuredLines)
{
    const StructuredLineCase cases[] = {
        {"14 00 FF single", kThyssen, 1, 0x00, 0xFF, "00FF - Нет связи с управлением лифта"},
        {"14 00 other value", kThyssen, 1, 0x00, 0x01, nullptr},
        {"14 00 value 0", kThyssen, 1, 0x00, 0x00, nullptr},
        {"14 01 whole range", kThyssen, 1, 0x01, 0x25,
         "0125 - Блокировочный контакт RK или RKD заклинивает на остановке 37"},
        {"14 05 end of first range", kThyssen, 1, 0x05, 0x41, "0541 - Групповой дефект 65"},
        {"14 05 own row 42", kThyssen, 1, 0x05, 0x42,
         "0542 - Количество лифтов в группе и/или остановок в группе недопустимо"},
        {"14 05 second range low bound", kThyssen, 1, 0x05, 0x43, "0543 - Групповой дефект 67"},
        {"14 05 second range high bound", kThyssen, 1, 0x05, 0x52, "0552 - Групповой дефект 82"},
        {"14 05 own row 53", kThyssen, 1, 0x05, 0x53,
         "0553 - Телеграмма о движении в неверной групповой фазе; следует ошибка 05 XX"},
        {"14 05 third range high bound", kThyssen, 1, 0x05, 0x90, "0590 - Групповой дефект 144"},
        {"14 05 gap 91", kThyssen, 1, 0x05, 0x91, nullptr},
        {"14 05 gap 9F", kThyssen, 1, 0x05, 0x9F, nullptr},
        {"14 0A whole range at 00", kThyssen, 1, 0x0A, 0x00, "0A00 - Частная ошибка 0"},
        {"14 0A landing range", kThyssen, 1, 0x0A, 0x05, "0A05 - Цепь безопасности разомкнута: контакт на остановке 5"},
        {"14 0A landing range high bound", kThyssen, 1, 0x0A, 0x20,
         "0A20 - Цепь безопасности разомкнута: контакт на остановке 32"},
        {"14 0A drive", kThyssen, 1, 0x0A, 0x21, "0A21 - Цепь безопасности разомкнута: привод 3AC"},
        {"14 0A whole range at 3B", kThyssen, 1, 0x0A, 0x3B, "0A3B - Частная ошибка 59"},
        {"14 0A whole range at FF", kThyssen, 1, 0x0A, 0xFF, "0AFF - Частная ошибка 255"},
        {"14 0C three rows of one text", kThyssen, 1, 0x0C, 0x02, "0C02 - CAN-Bus ошибка: E60 : MZ1 не узнал таблицу"},
        {"14 0D range", kThyssen, 1, 0x0D, 0x5A,
         "0D5A - Датчик заданных величин MW1: Фактическая скорость (V) > 110% Номинальная "
         "скорость (V) 90"},
        {"14 0D beyond last range", kThyssen, 1, 0x0D, 0x90, nullptr},
        {"14 0F own row", kThyssen, 1, 0x0F, 0x0A, "0F0A - Индикатор (флажок) контрольного выключателя ВКЛЮЧЕН"},
        {"14 0F whole range", kThyssen, 1, 0x0F, 0x0D, "0F0D - Установлен индикатор флажок № 13"},
        {"14 10 register", kThyssen, 1, 0x10, 0x01,
         "1001 - TCM 80186 ES: Регистр № FFzz переставлен (zz - дополнительный код)"},
        {"14 10 range from 02", kThyssen, 1, 0x10, 0x02, "1002 - Дефект CPU-платы 2"},
        {"14 11 own row", kThyssen, 1, 0x11, 0x01, "1101 - На MZ1 отсутствует групповой CAN"},
        {"14 14 XX stays literal", kThyssen, 1, 0x14, 0x05,
         "1405 - Блокировочный контакт RK разомкнут на остановке XX 5"},
        {"14 28 below first range", kThyssen, 1, 0x28, 0x3F, nullptr},
        {"14 28 first range", kThyssen, 1, 0x28, 0x40, "2840 - Дотягивание дольше 30с. 64"},
        {"14 28 second range high", kThyssen, 1, 0x28, 0x8F, "288F - Дотягивание вверх дольше 30с. 143"},
        {"14 28 above ranges", kThyssen, 1, 0x28, 0x90, nullptr},
        {"14 29 own row 00", kThyssen, 1, 0x29, 0x00,
         "2900 - Фартук кабины сложен несмотря на открытый контакт безопасности"},
        {"14 29 range to 0F", kThyssen, 1, 0x29, 0x0F, "290F - Неисправен складывающийся фартук кабины 15"},
        {"14 29 own row 10", kThyssen, 1, 0x29, 0x10, "2910 - Трехкратная безуспешная попытка дотягивания"},
        {"14 29 range from 11", kThyssen, 1, 0x29, 0x11, "2911 - Неисправен складывающийся фартук кабины 17"},
        {"14 26 evolution", kThyssen, 1, 0x26, 0x05,
         "2605 - Лифт Эволюция. Закрыт клапан для обслуживания ограничитель хода и не открыт..."},
        {"14 65 contactors", kThyssen, 1, 0x65, 0x00,
         "6500 - Различие Контакторная команда/Ответ  заданно: 00  фактически: 00"},
        {"14 6B contactors", kThyssen, 1, 0x6B, 0x00,
         "6B00 - Различие Контакторная команда/Ответ  заданно: 01  фактически: 10"},
        {"14 65 other value", kThyssen, 1, 0x65, 0x01, nullptr},
        {"14 7D no faults", kThyssen, 1, 0x7D, 0x00, "7D00 - CPI: нет ошибок"},
        {"14 7D bare prefix", kThyssen, 1, 0x7D, 0x12, "7D12 - CPI:"},
        {"14 7E lower half", kThyssen, 1, 0x7E, 0x50, "7E50 - MH3: внутренняя ошибка MH3 80"},
        {"14 7E own row 01", kThyssen, 1, 0x7E, 0x01, "7E01 - MH3: ошибка в процессе записи EEPROM"},
        {"14 7E upper half", kThyssen, 1, 0x7E, 0xC0, "7EC0 - MC3: ошибка MH3 распознанная MC3 192"},
        {"14 7F lower half", kThyssen, 1, 0x7F, 0x00, "7F00 - MM/ME: внутренние ошибки MM или ME 0"},
        {"14 7F upper half", kThyssen, 1, 0x7F, 0xFF, "7FFF - MC3: внутренние ошибки MM или ME распознанные MC3 255"},
        {"14 87 own row 00", kThyssen, 1, 0x87, 0x00,
         "8700 - Неправильные параметры заданы на датчик заданных величин MW1"},
        {"14 87 own row 01", kThyssen, 1, 0x87, 0x01,
         "8701 - Датчик заданных величин: Редуцированная номинальная скорость недопустима"},
        {"14 87 whole range", kThyssen, 1, 0x87, 0x0D,
         "870D - Параметры, содержащие недопустимые для процессора расчета пути MW1 стандартные "
         "значения в специальной программе лифта. На основе изменяемых XX может быть определен "
         "соответствующий неверный параметр. 13"},
        {"14 8A whole range at 00", kThyssen, 1, 0x8A, 0x00,
         "8A00 - Параметры, которые должны поступать на печатную плату MW1, находятся вне "
         "разрешенного диапазона. 0"},
        {"14 8A own row 01", kThyssen, 1, 0x8A, 0x01, "8A01 - Ускорение"},
        {"14 9C German", kThyssen, 1, 0x9C, 0x00, "9C00 - Verzoegerungsueberwachung dritte Spur"},
        {"14 FF whole range low", kThyssen, 1, 0xFF, 0x00, "FF00 - Процесс включения 0"},
        {"14 FF whole range high", kThyssen, 1, 0xFF, 0xFF, "FFFF - Процесс включения 255"},
        {"14 sub-code 38 has no rows", kThyssen, 1, 0x38, 0x00, nullptr},
        {"14 sub-code 38 value FF", kThyssen, 1, 0x38, 0xFF, nullptr},
        {"14 sub-code 97 has no rows", kThyssen, 1, 0x97, 0x00, nullptr},
        {"14 class 0", kThyssen, 0, 0x01, 0x25, nullptr},
        {"14 class 2", kThyssen, 2, 0x01, 0x25, nullptr},
        {"14 class 3", kThyssen, 3, 0x00, 0xFF, nullptr},
        {"14 class 5", kThyssen, 5, 0xFF, 0x00, nullptr},
        {"17 00 without text", kThyssenLs3, 2, 0, 0, "00 - "},
        {"17 01", kThyssenLs3, 2, 0, 1, "01 - Пассивная ошибка модуля EA"},
        {"17 10", kThyssenLs3, 2, 0, 10, "10 - Время движения от уровня пола"},
        {"17 87", kThyssenLs3, 2, 0, 87, "87 - Аварийный концевой выключатель вверху"},
        {"17 88 shares the text of 87", kThyssenLs3, 2, 0, 88, "88 - Аварийный концевой выключатель вверху"},
        {"17 98", kThyssenLs3, 2, 0, 98, "98 - Истечение времени для срабатывания двери"},
        {"17 100 shares the text of 98", kThyssenLs3, 2, 0, 100, "100 - Истечение времени для срабатывания двери"},
        {"17 112", kThyssenLs3, 2, 0, 112, "112 - VVVF: многократная ошибка"},
        {"17 129", kThyssenLs3, 2, 0, 129, "129 - VVVF: слишком короткий путь V3 zu kurz"},
        {"17 160", kThyssenLs3, 2, 0, 160, "160 - Система запущена"},
        {"17 181", kThyssenLs3, 2, 0, 181, "181 - Пожарный режим"},
        {"17 185", kThyssenLs3, 2, 0, 185, "185 - Автоматический ход"},
        {"17 14 missing", kThyssenLs3, 2, 0, 14, nullptr},
        {"17 15 missing", kThyssenLs3, 2, 0, 15, nullptr},
        {"17 186 missing", kThyssenLs3, 2, 0, 186, nullptr},
        {"17 sub-code 1", kThyssenLs3, 2, 1, 1, nullptr},
        {"17 class 1", kThyssenLs3, 1, 0, 1, nullptr},
        {"17 class 1 other sub-code", kThyssenLs3, 1, 5, 10, nullptr},
    };
    ExpectStructuredLines(catalog_, cases);
}

// Values with a row of their own beside a range: the single-value row answers, shown
// without the value after the text.
TEST_F(ThyssenDictionaries, ThyssenOwnRowsBesideRanges)
{
    const struct {
        const char* name;
        int sub;
        int value;
    } cases[] = {
        {"05 A0", 0x05, 0xA0}, {"05 CC", 0x05, 0xCC}, {"0A 3A", 0x0A, 0x3A}, {"0A AA", 0x0A, 0xAA},
        {"0D 10", 0x0D, 0x10}, {"0F 0F", 0x0F, 0x0F}, {"7E 05", 0x7E, 0x05}, {"7E A4", 0x7E, 0xA4},
        {"7F 8D", 0x7F, 0x8D}, {"87 0C", 0x87, 0x0C}, {"8A 12", 0x8A, 0x12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const StationMessage* row = FindStructuredMessage(catalog_, kThyssen, 1, c.sub, c.value);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->lo, c.value);
        EXPECT_EQ(row->hi, c.value);
        char prefix[16];
        std::snprintf(prefix, sizeof prefix, "%02X%02X - ", c.sub, c.value);
        const std::string line = FormatStationMessage(c.value, *row);
        EXPECT_EQ(line, prefix + row->text);
        EXPECT_FALSE(row->text.empty());
    }
}

TEST_F(ThyssenDictionaries, ThyssenRowsAreClassOneWithoutMnemonicInSubCodeOrder)
{
    const StationDictionary& d = Dictionary(catalog_, kThyssen);
    std::set<int> subs;
    int previous_sub = -1;
    for (size_t i = 2; i < d.messages.size(); ++i) {
        const StationMessage& m = d.messages[i];
        SCOPED_TRACE("row " + std::to_string(i + 1));
        EXPECT_EQ(m.kind, 1);
        EXPECT_EQ(m.code, 0);
        EXPECT_EQ(m.display, 0);
        EXPECT_TRUE(m.mnemonic.empty());
        EXPECT_FALSE(m.text.empty());
        EXPECT_GE(m.sub, previous_sub);
        EXPECT_TRUE(0 <= m.lo && m.lo <= m.hi && m.hi <= 0xFF);
        previous_sub = m.sub;
        subs.insert(m.sub);
    }
    EXPECT_EQ(subs.size(), 202u);
    // Sub-codes without any row answer nothing for every value.
    int empty_subs = 0;
    for (int sub = 0; sub <= 0xFF; ++sub) {
        bool any = false;
        for (int value = 0; value <= 0xFF && !any; ++value) {
            any = FindStructuredMessage(catalog_, kThyssen, 1, sub, value) != nullptr;
        }
        EXPECT_EQ(any, subs.count(sub) == 1) << "sub-code " << sub;
        if (!any)
            ++empty_subs;
    }
    EXPECT_EQ(empty_subs, 54);
}

bool IsWholeRange(const StationMessage& m)
{
    return (m.lo == 0x00 && m.hi == 0xFF) || (m.lo == 0x00 && m.hi == 0x7F) || (m.lo == 0x80 && m.hi == 0xFF);
}

// Whole-range rows stand after every narrower row of their sub-code, and apart from them no
// two rows of a sub-code cover one value: first match picks the narrower row.
TEST_F(ThyssenDictionaries, ThyssenWholeRangeRowsStandLast)
{
    const StationDictionary& d = Dictionary(catalog_, kThyssen);
    std::set<int> mixed;
    for (int sub = 0; sub <= 0xFF; ++sub) {
        std::vector<const StationMessage*> rows;
        for (const StationMessage& m : d.messages) {
            if (m.kind == 1 && m.sub == sub)
                rows.push_back(&m);
        }
        bool seen_whole = false;
        bool narrower_after_whole = false;
        std::vector<int> cover(256, 0);
        for (const StationMessage* m : rows) {
            if (IsWholeRange(*m) && rows.size() > 1) {
                seen_whole = true;
                continue;
            }
            if (seen_whole)
                narrower_after_whole = true;
            for (int v = m->lo; v <= m->hi; ++v)
                ++cover[v];
        }
        SCOPED_TRACE("sub-code " + std::to_string(sub));
        EXPECT_FALSE(narrower_after_whole);
        EXPECT_LE(*std::max_element(cover.begin(), cover.end()), 1);
        if (seen_whole)
            mixed.insert(sub);
    }
    EXPECT_EQ(mixed, (std::set<int>{0x0A, 0x0F, 0x7E, 0x7F, 0x87, 0x8A}));
}

// Sub-codes 65 to 74 list the sixteen pairs of commanded and reported contactor state.
TEST_F(ThyssenDictionaries, ThyssenContactorPairs)
{
    const auto bits = [](int n) { return std::string{char('0' + (n >> 1)), char('0' + (n & 1))}; };
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) {
            const int sub = 0x65 + 4 * c + r;
            SCOPED_TRACE("sub-code " + std::to_string(sub));
            const StationMessage* row = FindStructuredMessage(catalog_, kThyssen, 1, sub, 0);
            ASSERT_NE(row, nullptr);
            EXPECT_EQ(row->text,
                      "Различие Контакторная команда/Ответ  заданно: " + bits(c) + "  фактически: " + bits(r));
        }
    }
}

TEST_F(ThyssenDictionaries, ThyssenCanBusTextsWithDoubleBlanks)
{
    for (int value : {0xDE, 0xDF, 0xEF}) {
        SCOPED_TRACE(value);
        const StationMessage* row = FindStructuredMessage(catalog_, kThyssen, 1, 0x0C, value);
        ASSERT_NE(row, nullptr);
        EXPECT_NE(row->text.find("  "), std::string::npos);
        EXPECT_EQ(row->text.rfind("CAN-Bus ошибка: ", 0), 0u);
    }
}

// Exactly the listed values have rows; each shows its value in at least two decimal digits.
TEST_F(ThyssenDictionaries, Ls3ValuesAndMnemonics)
{
    const std::set<int> values = ValueSet({{0, 13},
                                           {16, 39},
                                           {48, 60},
                                           {64, 64},
                                           {67, 67},
                                           {69, 71},
                                           {80, 83},
                                           {86, 90},
                                           {92, 105},
                                           {112, 129},
                                           {160, 173},
                                           {176, 185}});
    ASSERT_EQ(values.size(), 121u);
    const StationDictionary& d = Dictionary(catalog_, kThyssenLs3);
    int previous = -1;
    for (size_t i = 2; i < d.messages.size(); ++i) {
        const StationMessage& m = d.messages[i];
        EXPECT_GT(m.lo, previous) << "row " << i + 1;
        previous = m.lo;
    }
    for (int value = 0; value <= 0xFF; ++value) {
        SCOPED_TRACE(value);
        const StationMessage* row = FindStructuredMessage(catalog_, kThyssenLs3, 2, 0, value);
        ASSERT_EQ(row != nullptr, values.count(value) == 1);
        if (row == nullptr)
            continue;
        char mnemonic[8];
        std::snprintf(mnemonic, sizeof mnemonic, "%02d", value);
        EXPECT_EQ(row->mnemonic, mnemonic);
        EXPECT_EQ(row->lo, row->hi);
        EXPECT_EQ(row->text.empty(), value == 0);
        if (value >= 112 && value <= 129) {
            EXPECT_EQ(row->text.rfind("VVVF: ", 0), 0u);
        }
    }
}

} // namespace

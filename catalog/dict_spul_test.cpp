// Dictionary of the СПУЛ station: fault groups 0 to 7 as class-1 messages.

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <utility>

#include "catalog/station_catalog.h"
#include "catalog/testsupport/station_test_support.h"

namespace {

using namespace station_test;

constexpr int kSpul = 13;

TEST(DictSpul, RowAndKindCounts)
{
    const StationDictionary& d = Dictionary(kSpul);
    ASSERT_EQ(d.messages.size(), 287u);
    std::set<std::pair<int, int>> keys;
    for (const StationMessage& m : d.messages) {
        EXPECT_FALSE(m.mnemonic.empty());
        EXPECT_FALSE(m.text.empty());
        EXPECT_EQ(m.display, 0);
        if (m.kind != 0) {
            ASSERT_EQ(m.kind, 1);
            EXPECT_EQ(m.lo, m.hi);
            EXPECT_EQ(m.code, 0);
            EXPECT_TRUE(keys.insert({m.sub, m.lo}).second) << m.sub << "/" << m.lo;
        }
    }
    ExpectKindCounts(d, {.rows = 287, .code = 2, .single = {0, 285}});
    EXPECT_EQ(d.messages[0].code, 0x5453);
    EXPECT_EQ(d.messages[1].code, 0xFFF0);
}

// Groups in insertion order: rows per group and their values.
TEST(DictSpul, GroupsInOrder)
{
    struct Group {
        int sub;
        size_t rows;
        int firstValue;
        int lastValue;
    };
    const Group groups[] = {{0, 46, 1, 53}, {1, 42, 1, 47}, {2, 33, 0, 32}, {3, 33, 0, 32},
                            {4, 32, 1, 32}, {5, 32, 1, 32}, {6, 35, 1, 35}, {7, 32, 1, 32}};
    const StationDictionary& d = Dictionary(kSpul);
    ASSERT_EQ(d.messages.size(), 287u);
    size_t at = 2;
    for (const Group& g : groups) {
        SCOPED_TRACE(g.sub);
        ASSERT_LE(at + g.rows, d.messages.size());
        EXPECT_EQ(d.messages[at].lo, g.firstValue);
        EXPECT_EQ(d.messages[at + g.rows - 1].lo, g.lastValue);
        for (size_t i = at; i < at + g.rows; ++i) {
            EXPECT_EQ(d.messages[i].sub, g.sub);
            if (i > at) {
                EXPECT_LT(d.messages[i - 1].lo, d.messages[i].lo);
            }
        }
        at += g.rows;
    }
    EXPECT_EQ(at, d.messages.size());
}

TEST(DictSpul, MnemonicIsErrorNumber)
{
    for (const StationMessage& m : Dictionary(kSpul).messages) {
        if (m.kind == 0)
            continue;
        SCOPED_TRACE(std::to_string(m.sub) + "/" + std::to_string(m.lo));
        // Group 0 values 34 to 37 show a number one higher; nothing shows "34".
        const bool shifted = m.sub == 0 && m.lo >= 34 && m.lo <= 37;
        EXPECT_EQ(m.mnemonic, std::to_string(m.sub * 100 + m.lo + (shifted ? 1 : 0)));
        EXPECT_NE(m.mnemonic, "34");
    }
}

TEST(DictSpul, StructuredLookups)
{
    const StructuredLineCase cases[] = {
        {"g0_first", kSpul, 1, 0, 1, "1 - нет сигнала готовности частотного преобразователя"},
        {"g0_27", kSpul, 1, 0, 27, "27 - некорректные установочные данные в EEPROM."},
        {"g0_33", kSpul, 1, 0, 33, "33 - разомкнута цепь безопасности кабины, ловители."},
        {"g0_34_shows_35", kSpul, 1, 0, 34, "35 - разомкнута цепь безопасности кабины, ДК."},
        {"g0_35_shows_36", kSpul, 1, 0, 35,
         "36 - разомкнута ЦБ шахты, ЦБ кабины замкнута, открытых дверей или информационных "
         "сообщений не зафиксировано."},
        {"g0_36_shows_37", kSpul, 1, 0, 36,
         "37 - разомкнута ЦБ кабины, ЦБ шахты замкнута, информационных сообщений не "
         "зафиксировано."},
        {"g0_37_shows_38", kSpul, 1, 0, 37, "38 - замкнут информационный контакт ДК при замкнутой ЦБ кабины."},
        {"g0_41", kSpul, 1, 0, 41, "41 - отсутствие связи с ПКК."},
        {"g0_53", kSpul, 1, 0, 53, "53 - попытки установления связи по сети группы закончились неудачей."},
        {"g1_101", kSpul, 1, 1, 1, "101 - при открывании дверей нет схода с ВКЗ."},
        {"g1_110", kSpul, 1, 1, 10, "110 - двери открыты, не могут закрываться, нажата кнопка ОД."},
        {"g1_113_no_cause", kSpul, 1, 1, 13, "113 - двери открыты, не могут закрываться, ."},
        {"g1_140", kSpul, 1, 1, 40, "140 - таймаут после 8 переоткрываний дверей."},
        {"g1_147", kSpul, 1, 1, 47, "147 - охрана шахты (люк)."},
        {"g2_0", kSpul, 1, 2, 0, "200 - разомкнута суммарная цепь ДШ, отрытых дверей не зафиксировано."},
        {"g2_5", kSpul, 1, 2, 5, "205 - открыта 1 ДШ, этаж 5"},
        {"g2_32", kSpul, 1, 2, 32, "232 - открыта 1 ДШ, этаж 32"},
        {"g3_0", kSpul, 1, 3, 0,
         "300 - охрана шахты (были открыты ДШ на нескольких этажах), в настоящий момент все "
         "двери закрыты."},
        {"g3_1", kSpul, 1, 3, 1, "301 - охрана шахты (были открыты ДШ на нескольких этажах), открыты ДШ на этаже 1"},
        {"g4_32", kSpul, 1, 4, 32, "432 - открыты двери шахты при замкнутой цепи безопасности на этаже 32"},
        {"g5_7", kSpul, 1, 5, 7, "507 - отсутствие связи с этажным контроллером 7"},
        {"g6_23_trimmed", kSpul, 1, 6, 23, "623 - залипшая кнопка в посту приказов на этаже 23"},
        {"g6_33", kSpul, 1, 6, 33, "633 - залипла кнопка ОД в посту приказов."},
        {"g6_34", kSpul, 1, 6, 34, "634 - залипла кнопка ЗД в посту приказов."},
        {"g6_35", kSpul, 1, 6, 35, "635 - залипла кнопка ОТМЕНА в посту приказов."},
        {"g7_1", kSpul, 1, 7, 1, "701 - залипшая кнопка в вызывном посту этажа 1"},
        {"g7_32", kSpul, 1, 7, 32, "732 - залипшая кнопка в вызывном посту этажа 32"},

        {"g0_28_none", kSpul, 1, 0, 28, nullptr},
        {"g0_38_none", kSpul, 1, 0, 38, nullptr},
        {"g0_40_none", kSpul, 1, 0, 40, nullptr},
        {"g0_48_none", kSpul, 1, 0, 48, nullptr},
        {"g0_50_none", kSpul, 1, 0, 50, nullptr},
        {"g0_54_none", kSpul, 1, 0, 54, nullptr},
        {"g0_0_none", kSpul, 1, 0, 0, nullptr},
        {"g1_5_none", kSpul, 1, 1, 5, nullptr},
        {"g1_9_none", kSpul, 1, 1, 9, nullptr},
        {"g1_48_none", kSpul, 1, 1, 48, nullptr},
        {"g2_33_none", kSpul, 1, 2, 33, nullptr},
        {"g4_0_none", kSpul, 1, 4, 0, nullptr},
        {"g6_36_none", kSpul, 1, 6, 36, nullptr},
        {"g7_33_none", kSpul, 1, 7, 33, nullptr},
        {"sub_8_none", kSpul, 1, 8, 1, nullptr},
        {"sub_255_none", kSpul, 1, 255, 1, nullptr},
        {"class_0_none", kSpul, 0, 2, 5, nullptr},
        {"class_2_none", kSpul, 2, 2, 5, nullptr},
        {"class_5_none", kSpul, 5, 0, 1, nullptr},
    };
    ExpectStructuredLines(cases);
}

TEST(DictSpul, FloorGroupsCountTheFloor)
{
    struct Floors {
        int sub;
        const char* prefix;
    };
    const Floors groups[] = {
        {2, "открыта 1 ДШ, этаж "},
        {3, "охрана шахты (были открыты ДШ на нескольких этажах), открыты ДШ на этаже "},
        {4, "открыты двери шахты при замкнутой цепи безопасности на этаже "},
        {5, "отсутствие связи с этажным контроллером "},
        {6, "залипшая кнопка в посту приказов на этаже "},
        {7, "залипшая кнопка в вызывном посту этажа "},
    };
    for (const Floors& g : groups) {
        for (int n = 1; n <= 32; ++n) {
            SCOPED_TRACE(g.sub * 100 + n);
            const StationMessage* row = FindStructuredMessage(SharedCatalog(), kSpul, 1, g.sub, n);
            ASSERT_NE(row, nullptr);
            EXPECT_EQ(row->text, g.prefix + std::to_string(n));
        }
    }
}

// Door group 10..39: tens digit the door state, units digit the cause; cause 3 names nothing,
// so its texts end in ", .".
TEST(DictSpul, DoorGroupCombinesStateAndCause)
{
    const std::string openUnableToClose = "двери открыты, не могут закрываться, ";
    for (int tens = 1; tens <= 3; ++tens) {
        for (int units = 0; units <= 9; ++units) {
            const int value = tens * 10 + units;
            SCOPED_TRACE(value);
            const StationMessage* row = FindStructuredMessage(SharedCatalog(), kSpul, 1, 1, value);
            ASSERT_NE(row, nullptr);
            const std::string& text = row->text;
            const bool noCause = text.size() >= 3 && text.compare(text.size() - 3, 3, ", .") == 0;
            EXPECT_EQ(noCause, units == 3) << text;
            EXPECT_EQ(text.back(), '.');
            EXPECT_EQ(text.rfind(openUnableToClose, 0) == 0, tens == 1) << text;
            if (tens > 1) {
                EXPECT_NE(text.find("ДК"), std::string::npos) << text;
            }
        }
    }
}

TEST(DictSpul, CodeLookups)
{
    const StationMessage* svt = FindMessageByCode(SharedCatalog(), kSpul, 0x5453);
    ASSERT_NE(svt, nullptr);
    EXPECT_EQ(FormatStationMessage(0, *svt), "SVT - Подключен Service Tool");
    const StationMessage* rtm = FindMessageByCode(SharedCatalog(), kSpul, 0xFFF0);
    ASSERT_NE(rtm, nullptr);
    EXPECT_EQ(FormatStationMessage(0, *rtm), "RTM - Режим <Удаленного терминала>");
    ExpectNoNumberedMessages(kSpul);
}

} // namespace

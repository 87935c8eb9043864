// Dictionary of the СПУЛ station: fault groups 0 to 7 as class-1 messages.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "catalog/station_catalog.h"

namespace {

constexpr int kSpul = 13;

StationMessageCatalog& Catalog() {
  static StationMessageCatalog catalog;
  return catalog;
}

const StationDictionary& Spul() {
  const StationDictionary* d = Catalog().Find(kSpul);
  EXPECT_NE(d, nullptr);
  static const StationDictionary empty;
  return d != nullptr ? *d : empty;
}

std::optional<std::string> ClassLine(int cls, int sub, int value) {
  const StationMessage* row = FindStructuredMessage(Catalog(), kSpul, cls, sub, value);
  if (row == nullptr) return std::nullopt;
  return FormatStationMessage(value, *row);
}

TEST(DictSpul, RowAndKindCounts) {
  const StationDictionary& d = Spul();
  ASSERT_EQ(d.messages.size(), 287u);
  int code = 0;
  int class1 = 0;
  std::set<std::pair<int, int>> keys;
  for (const StationMessage& m : d.messages) {
    EXPECT_FALSE(m.mnemonic.empty());
    EXPECT_FALSE(m.text.empty());
    EXPECT_EQ(m.display, 0);
    if (m.kind == 0) {
      ++code;
    } else {
      ASSERT_EQ(m.kind, 1);
      ++class1;
      EXPECT_EQ(m.lo, m.hi);
      EXPECT_EQ(m.code, 0);
      EXPECT_TRUE(keys.insert({m.sub, m.lo}).second) << m.sub << "/" << m.lo;
    }
  }
  EXPECT_EQ(code, 2);
  EXPECT_EQ(class1, 285);
  EXPECT_EQ(d.messages[0].code, 0x5453);
  EXPECT_EQ(d.messages[1].code, 0xFFF0);
}

// Groups in insertion order: rows per group and their values.
TEST(DictSpul, GroupsInOrder) {
  struct Group {
    int sub;
    size_t rows;
    int firstValue;
    int lastValue;
  };
  const Group groups[] = {{0, 46, 1, 53}, {1, 42, 1, 47}, {2, 33, 0, 32}, {3, 33, 0, 32},
                          {4, 32, 1, 32}, {5, 32, 1, 32}, {6, 35, 1, 35}, {7, 32, 1, 32}};
  const StationDictionary& d = Spul();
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

TEST(DictSpul, MnemonicIsErrorNumber) {
  for (const StationMessage& m : Spul().messages) {
    if (m.kind == 0) continue;
    SCOPED_TRACE(std::to_string(m.sub) + "/" + std::to_string(m.lo));
    // Group 0 values 34 to 37 show a number one higher; nothing shows "34".
    const bool shifted = m.sub == 0 && m.lo >= 34 && m.lo <= 37;
    EXPECT_EQ(m.mnemonic, std::to_string(m.sub * 100 + m.lo + (shifted ? 1 : 0)));
    EXPECT_NE(m.mnemonic, "34");
  }
}

struct LineCase {
  const char* name;
  int cls;
  int sub;
  int value;
  std::optional<std::string> line;
};

TEST(DictSpul, StructuredLookups) {
  const LineCase cases[] = {
      {"g0_first", 1, 0, 1, "1 - нет сигнала готовности частотного преобразователя"},
      {"g0_27", 1, 0, 27, "27 - некорректные установочные данные в EEPROM."},
      {"g0_33", 1, 0, 33, "33 - разомкнута цепь безопасности кабины, ловители."},
      {"g0_34_shows_35", 1, 0, 34, "35 - разомкнута цепь безопасности кабины, ДК."},
      {"g0_35_shows_36", 1, 0, 35,
       "36 - разомкнута ЦБ шахты, ЦБ кабины замкнута, открытых дверей или информационных "
       "сообщений не зафиксировано."},
      {"g0_36_shows_37", 1, 0, 36,
       "37 - разомкнута ЦБ кабины, ЦБ шахты замкнута, информационных сообщений не "
       "зафиксировано."},
      {"g0_37_shows_38", 1, 0, 37,
       "38 - замкнут информационный контакт ДК при замкнутой ЦБ кабины."},
      {"g0_41", 1, 0, 41, "41 - отсутствие связи с ПКК."},
      {"g0_53", 1, 0, 53,
       "53 - попытки установления связи по сети группы закончились неудачей."},
      {"g1_101", 1, 1, 1, "101 - при открывании дверей нет схода с ВКЗ."},
      {"g1_110", 1, 1, 10, "110 - двери открыты, не могут закрываться, нажата кнопка ОД."},
      {"g1_113_no_cause", 1, 1, 13, "113 - двери открыты, не могут закрываться, ."},
      {"g1_140", 1, 1, 40, "140 - таймаут после 8 переоткрываний дверей."},
      {"g1_147", 1, 1, 47, "147 - охрана шахты (люк)."},
      {"g2_0", 1, 2, 0,
       "200 - разомкнута суммарная цепь ДШ, отрытых дверей не зафиксировано."},
      {"g2_5", 1, 2, 5, "205 - открыта 1 ДШ, этаж 5"},
      {"g2_32", 1, 2, 32, "232 - открыта 1 ДШ, этаж 32"},
      {"g3_0", 1, 3, 0,
       "300 - охрана шахты (были открыты ДШ на нескольких этажах), в настоящий момент все "
       "двери закрыты."},
      {"g3_1", 1, 3, 1,
       "301 - охрана шахты (были открыты ДШ на нескольких этажах), открыты ДШ на этаже 1"},
      {"g4_32", 1, 4, 32,
       "432 - открыты двери шахты при замкнутой цепи безопасности на этаже 32"},
      {"g5_7", 1, 5, 7, "507 - отсутствие связи с этажным контроллером 7"},
      {"g6_23_trimmed", 1, 6, 23, "623 - залипшая кнопка в посту приказов на этаже 23"},
      {"g6_33", 1, 6, 33, "633 - залипла кнопка ОД в посту приказов."},
      {"g6_34", 1, 6, 34, "634 - залипла кнопка ЗД в посту приказов."},
      {"g6_35", 1, 6, 35, "635 - залипла кнопка ОТМЕНА в посту приказов."},
      {"g7_1", 1, 7, 1, "701 - залипшая кнопка в вызывном посту этажа 1"},
      {"g7_32", 1, 7, 32, "732 - залипшая кнопка в вызывном посту этажа 32"},

      {"g0_28_none", 1, 0, 28, std::nullopt},
      {"g0_38_none", 1, 0, 38, std::nullopt},
      {"g0_40_none", 1, 0, 40, std::nullopt},
      {"g0_48_none", 1, 0, 48, std::nullopt},
      {"g0_50_none", 1, 0, 50, std::nullopt},
      {"g0_54_none", 1, 0, 54, std::nullopt},
      {"g0_0_none", 1, 0, 0, std::nullopt},
      {"g1_5_none", 1, 1, 5, std::nullopt},
      {"g1_9_none", 1, 1, 9, std::nullopt},
      {"g1_48_none", 1, 1, 48, std::nullopt},
      {"g2_33_none", 1, 2, 33, std::nullopt},
      {"g4_0_none", 1, 4, 0, std::nullopt},
      {"g6_36_none", 1, 6, 36, std::nullopt},
      {"g7_33_none", 1, 7, 33, std::nullopt},
      {"sub_8_none", 1, 8, 1, std::nullopt},
      {"sub_255_none", 1, 255, 1, std::nullopt},
      {"class_0_none", 0, 2, 5, std::nullopt},
      {"class_2_none", 2, 2, 5, std::nullopt},
      {"class_5_none", 5, 0, 1, std::nullopt},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ClassLine(c.cls, c.sub, c.value), c.line);
  }
}

TEST(DictSpul, FloorGroupsCountTheFloor) {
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
      const StationMessage* row = FindStructuredMessage(Catalog(), kSpul, 1, g.sub, n);
      ASSERT_NE(row, nullptr);
      EXPECT_EQ(row->text, g.prefix + std::to_string(n));
    }
  }
}

// Door group 10..39: tens digit the door state, units digit the cause; cause 3 names nothing,
// so its texts end in ", .".
TEST(DictSpul, DoorGroupCombinesStateAndCause) {
  const std::string openUnableToClose = "двери открыты, не могут закрываться, ";
  for (int tens = 1; tens <= 3; ++tens) {
    for (int units = 0; units <= 9; ++units) {
      const int value = tens * 10 + units;
      SCOPED_TRACE(value);
      const StationMessage* row = FindStructuredMessage(Catalog(), kSpul, 1, 1, value);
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

TEST(DictSpul, CodeLookups) {
  const StationMessage* svt = FindMessageByCode(Catalog(), kSpul, 0x5453);
  ASSERT_NE(svt, nullptr);
  EXPECT_EQ(FormatStationMessage(0, *svt), "SVT - Подключен Service Tool");
  const StationMessage* rtm = FindMessageByCode(Catalog(), kSpul, 0xFFF0);
  ASSERT_NE(rtm, nullptr);
  EXPECT_EQ(FormatStationMessage(0, *rtm), "RTM - Режим <Удаленного терминала>");
  for (int n = 0; n <= 0xFF; ++n) {
    if (n == 0xF0) continue;
    EXPECT_EQ(FindMessageByCode(Catalog(), kSpul, static_cast<uint16_t>(0xFF00 + n)), nullptr)
        << n;
  }
}

}  // namespace

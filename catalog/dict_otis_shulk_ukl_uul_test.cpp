// Dictionaries of the fallback, OTIS, ШУЛК17, ШУЛК32, УКЛ/УЛ and Могилевлифтмаш (УУЛ) stations.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <set>
#include <string>

#include "catalog/station_catalog.h"
#include "catalog/testsupport/station_test_support.h"

namespace {

using namespace station_test;

constexpr int kFallback = 0;
constexpr int kOtis = 1;
constexpr int kShulk17 = 2;
constexpr int kShulk32 = 3;
constexpr int kUklUl = 4;
constexpr int kMlmUul = 5;

const StationMessage* CodeRow(int key, uint16_t code) { return FindMessageByCode(SharedCatalog(), key, code); }

struct CountCase {
    const char* name;
    int key;
    size_t rows;
    bool svtFirst;
    bool hasRtm;
};

TEST(DictOtisShulkUklUul, RowCountsAndSpecialRows)
{
    const CountCase cases[] = {
        {"fallback", kFallback, 1, true, false}, {"otis", kOtis, 78, true, true},
        {"shulk17", kShulk17, 68, true, true},   {"shulk32", kShulk32, 102, false, true},
        {"ukl_ul", kUklUl, 83, true, true},      {"mlm_uul", kMlmUul, 111, true, true},
    };
    for (const CountCase& c : cases) {
        SCOPED_TRACE(c.name);
        const StationDictionary& d = Dictionary(c.key);
        ASSERT_EQ(d.messages.size(), c.rows);
        std::set<int> codes;
        for (const StationMessage& m : d.messages) {
            // Code rows only, each code once, every row shown as mnemonic and text.
            ExpectPlainCodeRow(m);
            EXPECT_TRUE(codes.insert(m.code).second) << "code " << m.code << " twice";
            EXPECT_FALSE(m.mnemonic.empty()) << "code " << m.code;
            EXPECT_FALSE(m.text.empty()) << "code " << m.code;
        }
        const StationMessage& first = d.messages.front();
        if (c.svtFirst) {
            EXPECT_EQ(first.code, 0x5453);
            EXPECT_EQ(FormatStationMessage(0, first), "SVT - Подключен Service Tool");
        } else {
            EXPECT_EQ(CodeRow(c.key, 0x5453), nullptr);
        }
        const auto rtm = CodeLine(c.key, 0xFFF0);
        if (c.hasRtm) {
            EXPECT_EQ(rtm, "RTM - Режим <Удаленного терминала>");
        } else {
            EXPECT_FALSE(rtm.has_value());
        }
    }
}

TEST(DictOtisShulkUklUul, CodeLookups)
{
    const CodeLineCase cases[] = {
        {"fallback_svt", kFallback, 0x5453, "SVT - Подключен Service Tool"},
        {"fallback_rtm_none", kFallback, 0xFFF0, nullptr},
        {"fallback_numbered_none", kFallback, 0xFF01, nullptr},
        {"code_zero_none", kOtis, 0, nullptr},
        {"service_key_none", kOtis, 0x1234, nullptr},

        {"otis_acc", kOtis, 0xFF00, "ACC - Проникновение в шахту"},
        {"otis_dlm_english", kOtis, 0xFF0D, "DLM - Door Lock Monitoring"},
        {"otis_efo", kOtis, 0xFF10, "EFO - Аварийный пожарный режим"},
        {"otis_ins", kOtis, 0xFF1B, "INS - Режим инспекции"},
        {"otis_nor", kOtis, 0xFF21, "NOR - Нормальная работа"},
        {"otis_ero_first", kOtis, 0xFF29, "ERO - Снятие кабины с <концевых>"},
        {"otis_ero_second", kOtis, 0xFF3B, "ERO - Аварийная эвакуация"},
        {"otis_lock_last", kOtis, 0xFF4B, "LOCK - Система заблокирована (Неустранимая ошибка)"},
        {"otis_past_end", kOtis, 0xFF4C, nullptr},

        {"shulk17_floor_1", kShulk17, 0xFF81, "1 - Проникновение в шахту на 1 этаже"},
        {"shulk17_floor_5", kShulk17, 0xFF85, "5 - Проникновение в шахту на 5 этаже"},
        {"shulk17_floor_17", kShulk17, 0xFF91, "17 - Проникновение в шахту на 17 этаже"},
        {"shulk17_18", kShulk17, 0xFF92, "18 - Несанкционированное открывание дверей шахты"},
        {"shulk17_49", kShulk17, 0xFFB1, "49 - Блокировка главного привода на большой скорости (1)[1]"},
        {"shulk17_50", kShulk17, 0xFFB2, "50 - Блокировка главного привода на большой скорости (2)[2]"},
        {"shulk17_99", kShulk17, 0xFFE3, "99 - Отрицательный результат теста ППЗУ"},
        {"shulk17_0xFF80_none", kShulk17, 0xFF80, nullptr},
        {"shulk17_0xFF94_none", kShulk17, 0xFF94, nullptr},
        {"shulk17_gap_30_none", kShulk17, 0xFF9E, nullptr},

        {"shulk32_7", kShulk32, 0xFF07, "7 - Несанкционированное открытие дверей шахты"},
        {"shulk32_33", kShulk32, 0xFF21, "33 - Несанкционированное открытие 2-х дверей шахты"},
        {"shulk32_34", kShulk32, 0xFF22, "34 - Разомкнута цепь реле контроля дверей шахты и кабины (KV13)"},
        {"shulk32_94", kShulk32, 0xFF5E,
         "94 - Включенное состояние реле тормоза КV11 до начала движения или после завершении "
         "движения ( для EMOTRON)"},
        {"shulk32_128", kShulk32, 0xFF80, "128 - Режим \"Погрузка\""},
        {"shulk32_131", kShulk32, 0xFF83, "131 - Режим \"Просмотра аварий\""},
        {"shulk32_134", kShulk32, 0xFF86, "134 - Режим \"Пожарная опасность\""},
        {"shulk32_146", kShulk32, 0xFF92, "146 - Поврежден журнал событий"},
        {"shulk32_68_none", kShulk32, 0xFF44, nullptr},
        {"shulk32_0xFF00_none", kShulk32, 0xFF00, nullptr},

        {"ukl_8", kUklUl, 0xFF80, "8 - Режим МП1"},
        {"ukl_10", kUklUl, 0xFF81, "10 - Режим МП2"},
        {"ukl_14", kUklUl, 0xFF82, "14 - Режим ревизии"},
        {"ukl_22", kUklUl, 0xFF83, "22 - Режим погрузки"},
        {"ukl_60", kUklUl, 0xFF97, "60 - Закорочен на \"-L\" один из входов Str1 : Str8 (501-508)"},
        {"ukl_61", kUklUl, 0xFF98, "61 - Неисправен вход Str1 (501)"},
        {"ukl_68", kUklUl, 0xFF9F, "68 - Неисправен вход Str8 (508)"},
        {"ukl_70", kUklUl, 0xFFA1, "70 - Закорочен на \"-L\" один из входов Str`1 : Str`8 (701-708)"},
        {"ukl_71", kUklUl, 0xFFA2, "71 - Неисправен вход Str`1 (701)"},
        {"ukl_78", kUklUl, 0xFFA9, "78 - Неисправен вход Str`8 (708)"},
        {"ukl_81", kUklUl, 0xFFAC, "81 - Закорочен на \"-L\" вход Stb1"},
        {"ukl_88", kUklUl, 0xFFB3, "88 - Закорочен на \"-L\" вход Stb8"},
        {"ukl_91", kUklUl, 0xFFB6, "91 - Закорочен на \"-L\" вход Stb`1"},
        {"ukl_98", kUklUl, 0xFFBD, "98 - Закорочен на \"-L\" вход Stb`8"},
        {"ukl_99", kUklUl, 0xFFBE, "99 - Пожарная или сейсмическая опасность"},
        {"ukl_b0", kUklUl, 0xFFC6, "B0 - Неисправность матрицы M0"},
        {"ukl_b1", kUklUl, 0xFFC7, "B1 - Неисправен вход Stb1"},
        {"ukl_b8", kUklUl, 0xFFCE, "B8 - Неисправен вход Stb8"},
        {"ukl_grave_9", kUklUl, 0xFFD0,
         "`9 - Замкнут ключ перевозки пожарных подразделений при отсутствии пожарной опасности"},
        {"ukl_0xFFD1_none", kUklUl, 0xFFD1, nullptr},
        {"ukl_0xFF7F_none", kUklUl, 0xFF7F, nullptr},

        {"uul_7", kMlmUul, 0xFF07, "7 - Контроль направления движения"},
        {"uul_1c_cyrillic", kMlmUul, 0xFF1C, "1С - Ложное присутствие <ОС привода> при остановленном лифте"},
        {"uul_3f", kMlmUul, 0xFF3F, "3F - Неисправна цепь безопасности"},
        {"uul_70_colon", kMlmUul, 0xFF70,
         "70 - Число этажей, определенное при выполнении калибровочного рейса не соответствует "
         "заданному:"},
        {"uul_c0", kMlmUul, 0xFFC0, "C0 - Ошибки связанные с CAN"},
        {"uul_cc", kMlmUul, 0xFFCC, "CC - Ошибки связанные с CAN"},
        {"uul_128", kMlmUul, 0xFFF1, "128 - Режим \"Погрузка\""},
        {"uul_130", kMlmUul, 0xFFF3, "130 - Режим \"Пожарная опасность, перевозка пожарных подразделений\""},
        {"uul_131", kMlmUul, 0xFFF4, "131 - Режим \"Ревизия\""},
        {"uul_133_after_gap", kMlmUul, 0xFFF6, "133 - Режим \"МП1\""},
        {"uul_136", kMlmUul, 0xFFF9, "136 - Режим \"Корректировочный рейс\""},
        {"uul_140", kMlmUul, 0xFFFD, "140 - Режим \"Дистанционное выключение\""},
        {"uul_0xFFF5_none", kMlmUul, 0xFFF5, nullptr},
        {"uul_0xFFFE_none", kMlmUul, 0xFFFE, nullptr},
        {"uul_0xFF01_none", kMlmUul, 0xFF01, nullptr},
        {"uul_0xFF1E_none", kMlmUul, 0xFF1E, nullptr},
    };
    ExpectCodeLines(cases);
}

TEST(DictOtisShulkUklUul, FallbackAnswersOnlyServiceTool)
{
    for (int code = 1; code <= 0xFFFF; ++code) {
        if (code == 0x5453)
            continue;
        ASSERT_EQ(CodeRow(kFallback, static_cast<uint16_t>(code)), nullptr) << code;
    }
}

TEST(DictOtisShulkUklUul, ClassRequestsAnswerNone)
{
    ExpectNoStructuredRows({kFallback, kOtis, kShulk17, kShulk32, kUklUl, kMlmUul}, 0, 5, {0, 1, 7, 255}, {0, 1, 255});
}

TEST(DictOtisShulkUklUul, CodeRowsPrintNoValue)
{
    EXPECT_EQ(CodeLine(kOtis, 0xFF10, 37), "EFO - Аварийный пожарный режим");
    EXPECT_EQ(CodeLine(kShulk32, 0xFF07, 255), "7 - Несанкционированное открытие дверей шахты");
}

TEST(DictOtisShulkUklUul, OtisMessagesRunFromFF00ToFF4B)
{
    const StationDictionary& d = Dictionary(kOtis);
    ASSERT_EQ(d.messages.size(), 78u);
    for (int i = 0; i < 76; ++i)
        EXPECT_EQ(d.messages[1 + i].code, 0xFF00 + i) << i;
    EXPECT_EQ(d.messages.back().code, 0xFFF0);
    int fourLetters = 0;
    int ero = 0;
    for (const StationMessage& m : d.messages) {
        if (m.mnemonic.size() == 4)
            ++fourLetters;
        if (m.mnemonic == "ERO")
            ++ero;
    }
    EXPECT_EQ(fourLetters, 1);
    EXPECT_EQ(ero, 2);
    EXPECT_NE(CodeRow(kOtis, 0xFF29)->text, CodeRow(kOtis, 0xFF3B)->text);
}

TEST(DictOtisShulkUklUul, Shulk17SharesOtisTextsForNamedModes)
{
    struct Shared {
        uint16_t code;
        const char* mnemonic;
    };
    const Shared shared[] = {{0xFF00, "ACC"}, {0xFF04, "ATT"}, {0xFF0C, "DHB"}, {0xFF10, "EFO"}, {0xFF11, "EFS"},
                             {0xFF16, "EQO"}, {0xFF1B, "INS"}, {0xFF1D, "LNS"}, {0xFF1F, "MPD"}, {0xFF21, "NOR"},
                             {0xFF22, "OLD"}, {0xFF29, "ERO"}, {0xFF3F, "MTO"}};
    const StationDictionary& d = Dictionary(kShulk17);
    ASSERT_EQ(d.messages.size(), 68u);
    for (size_t i = 0; i < std::size(shared); ++i) {
        SCOPED_TRACE(shared[i].mnemonic);
        const StationMessage& row = d.messages[1 + i];
        EXPECT_EQ(row.code, shared[i].code);
        EXPECT_EQ(row.mnemonic, shared[i].mnemonic);
        const StationMessage* otis = CodeRow(kOtis, shared[i].code);
        ASSERT_NE(otis, nullptr);
        EXPECT_EQ(otis->mnemonic, row.mnemonic);
        EXPECT_EQ(otis->text, row.text);
    }
}

// The numbered messages carry the low byte less an offset, or its hex digits, as mnemonic.
struct RuleCase {
    const char* name;
    int key;
    size_t first; // 0-based positions
    size_t last;
    int offset;
};

TEST(DictOtisShulkUklUul, NumberedMnemonicRules)
{
    const RuleCase cases[] = {
        {"shulk17_low_byte_minus_128", kShulk17, 14, 66, 128},
        {"shulk32_low_byte", kShulk32, 0, 100, 0},
        {"ukl_low_byte_minus_91", kUklUl, 5, 63, 91},
    };
    for (const RuleCase& c : cases) {
        SCOPED_TRACE(c.name);
        const StationDictionary& d = Dictionary(c.key);
        ASSERT_GT(d.messages.size(), c.last);
        for (size_t i = c.first; i <= c.last; ++i) {
            const StationMessage& m = d.messages[i];
            EXPECT_EQ((m.code & 0xFF00), 0xFF00) << i;
            EXPECT_EQ(m.mnemonic, std::to_string((m.code & 0xFF) - c.offset)) << i;
        }
    }
}

TEST(DictOtisShulkUklUul, Shulk17Positions)
{
    struct Pos {
        size_t position; // 1-based as the station's list counts
        uint16_t code;
        const char* mnemonic;
    };
    const Pos positions[] = {{15, 0xFF81, "1"},  {33, 0xFF93, "19"}, {34, 0xFF9A, "26"}, {38, 0xFF9F, "31"},
                             {44, 0xFFAA, "42"}, {47, 0xFFB1, "49"}, {51, 0xFFB8, "56"}, {58, 0xFFBF, "63"},
                             {61, 0xFFC5, "69"}, {65, 0xFFC9, "73"}, {66, 0xFFE2, "98"}, {67, 0xFFE3, "99"},
                             {68, 0xFFF0, "RTM"}};
    const StationDictionary& d = Dictionary(kShulk17);
    for (const Pos& p : positions) {
        SCOPED_TRACE(p.mnemonic);
        ASSERT_GE(d.messages.size(), p.position);
        EXPECT_EQ(d.messages[p.position - 1].code, p.code);
        EXPECT_EQ(d.messages[p.position - 1].mnemonic, p.mnemonic);
    }
}

TEST(DictOtisShulkUklUul, Shulk32Runs)
{
    const StationDictionary& d = Dictionary(kShulk32);
    ASSERT_EQ(d.messages.size(), 102u);
    // 32 floors share one text; 33 names two doors.
    for (int n = 1; n <= 32; ++n) {
        EXPECT_EQ(CodeRow(kShulk32, static_cast<uint16_t>(0xFF00 + n))->text,
                  "Несанкционированное открытие дверей шахты")
            << n;
    }
    const char* modes[] = {"Погрузка",        "Нормальная работа", "Ревизия",           "Просмотра аварий",
                           "Ввод параметров", "Управление из МП",  "Пожарная опасность"};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(CodeRow(kShulk32, static_cast<uint16_t>(0xFF80 + i))->text,
                  std::string("Режим \"") + modes[i] + "\"");
    }
    struct Pos {
        size_t position;
        uint16_t code;
    };
    const Pos positions[] = {{1, 0xFF01},  {67, 0xFF43}, {68, 0xFF45}, {73, 0xFF4F}, {80, 0xFF57},  {85, 0xFF5D},
                             {91, 0xFF63}, {92, 0xFF80}, {98, 0xFF86}, {99, 0xFF90}, {101, 0xFF92}, {102, 0xFFF0}};
    for (const Pos& p : positions)
        EXPECT_EQ(d.messages[p.position - 1].code, p.code) << p.position;
}

TEST(DictOtisShulkUklUul, UklUlLayout)
{
    const StationDictionary& d = Dictionary(kUklUl);
    ASSERT_EQ(d.messages.size(), 83u);
    for (size_t i = 1; i <= 81; ++i)
        EXPECT_EQ(d.messages[i].code, 0xFF80 + int(i) - 1) << i;
    for (int k = 0; k <= 6; ++k) {
        EXPECT_EQ(d.messages[64 + k].mnemonic, "A" + std::to_string(k));
    }
    for (int k = 0; k <= 9; ++k) {
        EXPECT_EQ(d.messages[71 + k].mnemonic, "B" + std::to_string(k));
    }
    // The digit in each run's text follows the position in the run.
    for (int k = 1; k <= 8; ++k) {
        SCOPED_TRACE(k);
        const std::string d1 = std::to_string(k);
        EXPECT_EQ(CodeRow(kUklUl, static_cast<uint16_t>(0xFF97 + k))->text,
                  "Неисправен вход Str" + d1 + " (50" + d1 + ")");
        EXPECT_EQ(CodeRow(kUklUl, static_cast<uint16_t>(0xFFA1 + k))->text,
                  "Неисправен вход Str`" + d1 + " (70" + d1 + ")");
        EXPECT_EQ(CodeRow(kUklUl, static_cast<uint16_t>(0xFFAB + k))->text, "Закорочен на \"-L\" вход Stb" + d1);
        EXPECT_EQ(CodeRow(kUklUl, static_cast<uint16_t>(0xFFB5 + k))->text, "Закорочен на \"-L\" вход Stb`" + d1);
        EXPECT_EQ(CodeRow(kUklUl, static_cast<uint16_t>(0xFFC6 + k))->text, "Неисправен вход Stb" + d1);
    }
}

TEST(DictOtisShulkUklUul, MlmUulMnemonicsAndRuns)
{
    const StationDictionary& d = Dictionary(kMlmUul);
    ASSERT_EQ(d.messages.size(), 111u);
    EXPECT_EQ(d.messages[98].code, 0xFFF0); // position 99
    char hex[16];
    for (size_t i = 1; i < 98; ++i) {
        const StationMessage& m = d.messages[i];
        const int low = m.code & 0xFF;
        SCOPED_TRACE(low);
        if (low < 0x0A) {
            EXPECT_EQ(m.mnemonic, std::to_string(low));
        } else if (low == 0x1C) {
            EXPECT_EQ(m.mnemonic, "1\xD0\xA1"); // Cyrillic ES, not Latin C
        } else {
            std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned>(low));
            EXPECT_EQ(m.mnemonic, hex);
        }
    }
    for (int low = 0xC0; low <= 0xCC; ++low) {
        EXPECT_EQ(CodeRow(kMlmUul, static_cast<uint16_t>(0xFF00 + low))->text, "Ошибки связанные с CAN");
    }
    const char* expected[] = {"128", "129", "130", "131", "133", "134", "135", "136", "137", "138", "139", "140"};
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(d.messages[99 + i].mnemonic, expected[i]);
        EXPECT_EQ(d.messages[99 + i].text.rfind("Режим \"", 0), 0u);
    }
    struct Pos {
        size_t position;
        uint16_t code;
    };
    const Pos positions[] = {{2, 0xFF02},   {10, 0xFF0A}, {14, 0xFF10}, {26, 0xFF1C}, {28, 0xFF20}, {32, 0xFF26},
                             {36, 0xFF30},  {37, 0xFF33}, {38, 0xFF35}, {42, 0xFF3F}, {47, 0xFF45}, {48, 0xFF47},
                             {50, 0xFF50},  {55, 0xFF70}, {60, 0xFF80}, {66, 0xFF90}, {70, 0xFF98}, {75, 0xFFA0},
                             {79, 0xFFC0},  {92, 0xFFD0}, {93, 0xFFD4}, {94, 0xFFDA}, {98, 0xFFDE}, {100, 0xFFF1},
                             {104, 0xFFF6}, {111, 0xFFFD}};
    for (const Pos& p : positions)
        EXPECT_EQ(d.messages[p.position - 1].code, p.code) << p.position;
}

TEST(DictOtisShulkUklUul, LookAlikeLettersStandAsStored)
{
    // Cyrillic КА, then Latin V: the brake relay of the ШУЛК32 station.
    EXPECT_NE(CodeRow(kShulk32, 0xFF5E)->text.find("\xD0\x9AV11"), std::string::npos);
    // Latin K in the door-circuit relay name.
    EXPECT_NE(CodeRow(kShulk32, 0xFF22)->text.find("(KV13)"), std::string::npos);
    // Latin M in the matrix name.
    EXPECT_EQ(CodeRow(kUklUl, 0xFFC6)->text, "Неисправность матрицы M0");
}

} // namespace

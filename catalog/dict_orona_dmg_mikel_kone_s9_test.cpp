// Dictionaries of the ORONA (29), DMG (30), MIK_EL (31), KONE (32) and S9 (33) stations.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "catalog/station_catalog.h"
#include "catalog/testsupport/station_test_support.h"

namespace {

using namespace station_test;

constexpr int kOrona = 29;
constexpr int kDmg = 30;
constexpr int kMikEl = 31;
constexpr int kKone = 32;
constexpr int kS9 = 33;
constexpr int kMiral = 11;
constexpr int kGarna = 12;

// The event codes of the code rows.
std::set<int> Codes(int key)
{
    std::set<int> codes;
    for (const auto& m : Dictionary(key).messages)
        if (m.kind == 0)
            codes.insert(m.code);
    return codes;
}

TEST(DictOronaToS9, RowCountsAndKinds)
{
    const KindCountCase cases[] = {
        {"ORONA", kOrona, {.rows = 137, .code = 2, .single = {0, 129}, .rangeDec = 6}},
        {"DMG", kDmg, {.rows = 69, .code = 69}},
        {"MIK_EL", kMikEl, {.rows = 71, .code = 71}},
        {"KONE", kKone, {.rows = 37, .code = 37}},
        {"S9", kS9, {.rows = 58, .code = 58}},
    };
    for (const KindCountCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& m : Dictionary(c.key).messages) {
            if (m.kind == 0) {
                EXPECT_NE(m.code, 0);
                EXPECT_EQ(m.display, 0);
            } else {
                EXPECT_EQ(m.kind, 1); // every structured row of ORONA is of message class 1
                EXPECT_EQ(m.code, 0);
                if (m.lo == m.hi) {
                    EXPECT_EQ(m.display, 0);
                } else {
                    EXPECT_LT(m.lo, m.hi);
                    EXPECT_EQ(m.display, 1);
                    EXPECT_TRUE(m.mnemonic.empty());
                }
            }
        }
        ExpectKindCounts(Dictionary(c.key), c.counts);
    }
}

TEST(DictOronaToS9, PlaceInCatalogue)
{
    const int first = CatalogIndex(kOrona);
    ASSERT_GE(first, 0);
    EXPECT_EQ(CatalogIndex(28) + 1, first);
    for (int key = kDmg; key <= kS9; ++key)
        EXPECT_EQ(CatalogIndex(key), first + key - kOrona);
    EXPECT_EQ(CatalogIndex(kS9), static_cast<int>(SharedCatalog().Dictionaries().size()) - 1);
}

TEST(DictOronaToS9, SelectedByStationSubtype)
{
    struct {
        int subtype, key;
    } const cases[] = {{28, kOrona}, {35, kDmg}, {36, kMikEl}, {37, kKone}, {38, kS9}};
    for (int unit : {kMiral, kGarna})
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << unit << "/" << c.subtype);
            EXPECT_EQ(StationDictionaryKey(unit, c.subtype), c.key);
        }
}

// SVT first everywhere; RTM second in ORONA and last in the others.
TEST(DictOronaToS9, SpecialRowsInPlace)
{
    for (int key = kOrona; key <= kS9; ++key) {
        SCOPED_TRACE(key);
        const auto& msgs = Dictionary(key).messages;
        ASSERT_GE(msgs.size(), 2u);
        EXPECT_EQ(msgs.front().code, 0x5453);
        EXPECT_EQ(msgs.front().mnemonic, "SVT");
        const StationMessage& rtm = key == kOrona ? msgs[1] : msgs.back();
        EXPECT_EQ(rtm.code, 0xFFF0);
        EXPECT_EQ(rtm.mnemonic, "RTM");
    }
}

TEST(DictOronaToS9, OronaStructuredLines)
{
    const StructuredLineCase cases[] = {
        {"first row", kOrona, 1, 0, 1, "1 - AV_NO_P32_MARCHA"},
        {"out of order value", kOrona, 1, 0, 100, "100 - AV_NO_P36_MARCHA"},
        {"sub 0 after 100", kOrona, 1, 0, 5, "5 - AV_CERROJO_PUERTAS"},
        {"318 not 316", kOrona, 1, 1, 60, "318 - AV_ABC_OFF"},
        {"319 not 317", kOrona, 1, 1, 61, "319 - AV_RPS_OFF"},
        {"blanks in text", kOrona, 1, 2, 141, "653 - AV MSJ TIMEOUT"},
        {"inner blank after underscore", kOrona, 1, 2, 95, "607 - AV_FALTA_ CO_BUSQ_REFERENCIA"},
        {"question mark kept", kOrona, 1, 2, 97, "609 - AV_DISTANCIA_CO_PEQUE?A_BUSQ REF"},
        {"sub 3 after sub 2", kOrona, 1, 3, 232, "1000 - AV_SONDA_TERMICA_MOTOR"},
        {"range low bound", kOrona, 1, 5, 120, "1400 - AV_NO_ACTIVACION_LAP1_EN_PISO"},
        {"range inside", kOrona, 1, 5, 125, "1405 - AV_NO_ACTIVACION_LAP1_EN_PISO"},
        {"range inside 130", kOrona, 1, 5, 130, "1410 - AV_NO_ACTIVACION_LAP1_EN_PISO"},
        {"range high bound", kOrona, 1, 5, 151, "1431 - AV_NO_ACTIVACION_LAP1_EN_PISO"},
        {"second range", kOrona, 1, 5, 220, "1500 - AV_NO_ACTIVACION_LAP2_EN_PISO"},
        {"sub 7 range", kOrona, 1, 7, 58, "1850 - AN_ABC_OFF"},
        {"sub 7 range end", kOrona, 1, 7, 189, "1981 - AN_FALTA_CIFB"},
        {"sub 7 after ranges", kOrona, 1, 7, 208, "2000 - AN_TMAX_ISON_S"},
        {"fire range first floor", kOrona, 1, 8, 152, "2200 - INCENDIO EN PISO"},
        {"fire range last floor", kOrona, 1, 8, 183, "2231 - INCENDIO EN PISO"},
        {"last row", kOrona, 1, 9, 109, "2413 - SE_HA_RESETEADO_EL_CONTROL_H"},
    };
    ExpectStructuredLines(cases);
}

TEST(DictOronaToS9, OronaStructuredMisses)
{
    struct {
        const char* name;
        int cls, sub, value;
    } const cases[] = {
        {"between the two ranges of sub 5", 1, 5, 152},
        {"below the first range of sub 5", 1, 5, 119},
        {"above the second range of sub 5", 1, 5, 252},
        {"sub 0 value 0", 1, 0, 0},
        {"sub 1 value 62", 1, 1, 62},
        {"sub 8 above the fire range", 1, 8, 184},
        {"sub 10", 1, 10, 0},
        {"class 0", 0, 0, 1},
        {"class 2", 2, 0, 1},
        {"class 3", 3, 5, 125},
        {"class 5", 5, 8, 152},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FindStructuredMessage(SharedCatalog(), kOrona, c.cls, c.sub, c.value), nullptr);
    }
    for (int sub : {4, 6})
        for (int value = 0; value <= 255; ++value) {
            SCOPED_TRACE(testing::Message() << "sub " << sub << " value " << value);
            EXPECT_EQ(FindStructuredMessage(SharedCatalog(), kOrona, 1, sub, value), nullptr);
        }
}

// Each number shown for ORONA is its own: the mnemonic is sub-code * 256 + value (but for 318
// and 319), and no value of a sub-code is covered by two rows.
TEST(DictOronaToS9, OronaRowsDoNotShadowEachOther)
{
    const auto& msgs = Dictionary(kOrona).messages;
    for (const auto& m : msgs) {
        if (m.kind == 0 || m.lo != m.hi)
            continue;
        SCOPED_TRACE(testing::Message() << m.sub << "/" << m.lo);
        if (m.sub == 1 && (m.lo == 60 || m.lo == 61))
            EXPECT_EQ(m.mnemonic, m.lo == 60 ? "318" : "319");
        else
            EXPECT_EQ(m.mnemonic, std::to_string(m.sub * 256 + m.lo));
    }
    for (int sub = 0; sub <= 255; ++sub)
        for (int value = 0; value <= 255; ++value) {
            const auto covering = std::count_if(msgs.begin(), msgs.end(), [&](const StationMessage& m) {
                return m.kind == 1 && m.sub == sub && m.lo <= value && value <= m.hi;
            });
            if (covering > 1)
                ADD_FAILURE() << "sub " << sub << " value " << value << ": " << covering;
        }
}

TEST(DictOronaToS9, OronaCodeLookups)
{
    EXPECT_EQ(CodeLine(kOrona, 0x5453), std::optional<std::string>("SVT - Подключен Service Tool"));
    EXPECT_EQ(CodeLine(kOrona, 0xFFF0), std::optional<std::string>("RTM - Режим <Удаленного терминала>"));
    EXPECT_EQ(Codes(kOrona), (std::set<int>{0x5453, 0xFFF0}));
    ExpectRowsForExactlyTheseCodes(kOrona, {0xFFF0}, 0xFF00, 0xFFFF);
}

// Which event codes each code dictionary answers; every other code finds nothing.
TEST(DictOronaToS9, CodeSets)
{
    struct {
        const char* name;
        int key;
        std::set<int> codes;
    } const cases[] = {
        {"DMG", kDmg, ValueSet({{0x5453, 0x5453}, {0xFF01, 0xFF3C}, {0xFFF0, 0xFFF0}, {0xFFF6, 0xFFFC}})},
        {"MIK_EL", kMikEl, ValueSet({{0x5453, 0x5453}, {0xFF01, 0xFF40}, {0xFFF0, 0xFFF0}, {0xFFF6, 0xFFFA}})},
        {"KONE", kKone, ValueSet({{0x5453, 0x5453}, {0xFF01, 0xFF10}, {0xFFE0, 0xFFF3}})},
        {"S9", kS9,
         ValueSet({{0x5453, 0x5453},
                   {0xFF01, 0xFF10},
                   {0xFF13, 0xFF16},
                   {0xFF19, 0xFF21},
                   {0xFF26, 0xFF26},
                   {0xFF29, 0xFF2F},
                   {0xFF41, 0xFF50},
                   {0xFF55, 0xFF56},
                   {0xFFF0, 0xFFF0},
                   {0xFFF7, 0xFFF7}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Codes(c.key), c.codes);
        ExpectRowsForExactlyTheseCodes(c.key, c.codes);
    }
}

TEST(DictOronaToS9, InsertionOrder)
{
    struct {
        const char* name;
        int key;
        std::vector<std::pair<int, int>> runs;
    } const cases[] = {
        {"DMG", kDmg, {{0x5453, 0x5453}, {0xFF01, 0xFF3C}, {0xFFF6, 0xFFFC}, {0xFFF0, 0xFFF0}}},
        {"MIK_EL", kMikEl, {{0x5453, 0x5453}, {0xFF01, 0xFF40}, {0xFFF6, 0xFFFA}, {0xFFF0, 0xFFF0}}},
        {"KONE", kKone, {{0x5453, 0x5453}, {0xFF01, 0xFF10}, {0xFFE0, 0xFFEF}, {0xFFF1, 0xFFF3}, {0xFFF0, 0xFFF0}}},
        {"S9",
         kS9,
         {{0x5453, 0x5453},
          {0xFF01, 0xFF10},
          {0xFF13, 0xFF16},
          {0xFF19, 0xFF21},
          {0xFF26, 0xFF26},
          {0xFF29, 0xFF2F},
          {0xFF41, 0xFF50},
          {0xFF55, 0xFF56},
          {0xFFF7, 0xFFF7},
          {0xFFF0, 0xFFF0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RowCodes(Dictionary(c.key)), ValueList(c.runs));
    }
}

// DMG, KONE and S9 number their messages by the code's low byte; MIK_EL lists its own.
TEST(DictOronaToS9, MnemonicIsMessageNumber)
{
    for (int key : {kDmg, kKone, kS9})
        for (const auto& m : Dictionary(key).messages) {
            if (m.code == 0x5453 || m.code == 0xFFF0)
                continue;
            SCOPED_TRACE(testing::Message() << key << " 0x" << std::hex << m.code);
            EXPECT_EQ(m.mnemonic, std::to_string(m.code & 0xFF));
        }
    for (const auto& m : Dictionary(kMikEl).messages) {
        SCOPED_TRACE(testing::Message() << "MIK_EL 0x" << std::hex << m.code);
        if ((m.code >= 0xFF01 && m.code <= 0xFF1F) || m.code == 0xFF3F || m.code == 0xFF40) {
            EXPECT_EQ(m.mnemonic, "");
        } else if (m.code >= 0xFFF6 && m.code <= 0xFFFA) {
            EXPECT_EQ(m.mnemonic, std::to_string(m.code & 0xFF));
        }
    }
}

TEST(DictOronaToS9, TellingLines)
{
    const CodeLineCase cases[] = {
        {"dmg svt in english", kDmg, 0x5453, "SVT - Insert Service Tool"},
        {"dmg trailing blank trimmed", kDmg, 0xFF01, "1 - Reset"},
        {"dmg contactors", kDmg, 0xFF02, "2 - Contactors blocked"},
        {"dmg fire", kDmg, 0xFF10, "16 - Fire detection"},
        {"dmg fai fas", kDmg, 0xFF1F, "31 - FAI - FAS error"},
        {"dmg anti nuisance", kDmg, 0xFF22, "34 - Anti - nuisance"},
        {"dmg fault 40", kDmg, 0xFF28, "40 - Fault 40"},
        {"dmg fault 41", kDmg, 0xFF29, "41 - Fault 41"},
        {"dmg password", kDmg, 0xFF33, "51 - Wrong password"},
        {"dmg firefighters", kDmg, 0xFFF6, "246 - Firefighters"},
        {"dmg revision", kDmg, 0xFFF7, "247 - Revision (Inspection)"},
        {"dmg reset", kDmg, 0xFFF8, "248 - Reset (find bottom or top floor)"},
        {"dmg out of order", kDmg, 0xFFF9, "249 - Out Of Order"},
        {"dmg liftier", kDmg, 0xFFFA, "250 - Liftier (Cabine priority)"},
        {"dmg emergency", kDmg, 0xFFFB, "251 - Emergency"},
        {"dmg no service", kDmg, 0xFFFC, "252 - No Service (NF 82212)"},
        {"dmg rtm", kDmg, 0xFFF0, "RTM - Remote terminal"},
        {"mikel svt", kMikEl, 0x5453, "SVT - Подключен Service Tool"},
        {"mikel no mnemonic", kMikEl, 0xFF01, "остановка на этаже"},
        {"mikel between floors", kMikEl, 0xFF02, "остановка между этажами"},
        {"mikel inspection", kMikEl, 0xFF12, "ревизия"},
        {"mikel mnemonic 1", kMikEl, 0xFF20, "1 - отсутствует (140)"},
        {"mikel same text no mnemonic", kMikEl, 0xFF21, "отсутствует (140)"},
        {"mikel first 5", kMikEl, 0xFF25, "5 - ошибка задержки при движении"},
        {"mikel second 5", kMikEl, 0xFF26, "5 - вне сервиса лифт внизу"},
        {"mikel truncated word", kMikEl, 0xFF27, "6 - ошибка времени на малой скор."},
        {"mikel mnemonic 28", kMikEl, 0xFF2A, "28 - ошибка KRL/не сервиса внизу/"},
        {"mikel second 26", kMikEl, 0xFF2E, "26 - вне сервиса лифт внизу"},
        {"mikel cyrillic es before ab", kMikEl, 0xFF32, "53 - ошибка подклю.сab"},
        {"mikel terminal 813", kMikEl, 0xFF3A, "перевозка пожарных подразделений (813)"},
        {"mikel mnemonic 9", kMikEl, 0xFF3E, "9 - ошибка безопасности шахты"},
        {"mikel shaft", kMikEl, 0xFF3F, "на з... шахты"},
        {"mikel shaft too", kMikEl, 0xFF40, "тоже на з... шахты"},
        {"mikel firefighters", kMikEl, 0xFFF6, "246 - Firefighters"},
        {"mikel liftier", kMikEl, 0xFFFA, "250 - Liftier (Cabine priority)"},
        {"mikel rtm", kMikEl, 0xFFF0, "RTM - Режим <Удаленного терминала>"},
        {"kone svt", kKone, 0x5453, "SVT - Подключен Service Tool"},
        {"kone first", kKone, 0xFF01, "1 - SAFETY CIRCUIT BRAKE"},
        {"kone trailing blank trimmed 10", kKone, 0xFF0A, "10 - DOOR ZONE SHORT OUT FAULT OR CREEP FAILURE"},
        {"kone trailing blank trimmed 11", kKone, 0xFF0B, "11 - RELAY CONTROL FOR START PERMIT"},
        {"kone overspeed", kKone, 0xFF10, "16 - OVERSPEED"},
        {"kone normal drive", kKone, 0xFFE0, "224 - NORMAL DRIVE"},
        {"kone empty 231", kKone, 0xFFE7, "231 - "},
        {"kone empty 237", kKone, 0xFFED, "237 - "},
        {"kone empty 238", kKone, 0xFFEE, "238 - "},
        {"kone prl high", kKone, 0xFFEF, "239 - PRIORITY LANDING CALL (PRL HIGH)"},
        {"kone lift closed", kKone, 0xFFF3, "243 - LIFT CLOSED"},
        {"kone rtm", kKone, 0xFFF0, "RTM - Режим <Удаленного терминала>"},
        {"s9 svt", kS9, 0x5453, "SVT - Подключен Service Tool"},
        {"s9 limits", kS9, 0xFF01, "1 - Ошибка выключателя пределов движения"},
        {"s9 safety circuit", kS9, 0xFF02, "2 - Размыкание цепи безопасности"},
        {"s9 ram", kS9, 0xFF08, "8 - Ошибка парного RAM"},
        {"s9 slowdown", kS9, 0xFF1C, "28 - Принудительное замедление при срабатывании верхнего выключателя замедления"},
        {"s9 slowdown 1", kS9, 0xFF1E,
         "30 - Принудительное замедление при срабатывании верхнего выключателя замедления 1"},
        {"s9 slowdown 2", kS9, 0xFF20,
         "32 - Принудительное замедление при срабатывании верхнего выключателя замедления 2"},
        {"s9 ups", kS9, 0xFF2E, "46 - Аварийное питание лифта UPS"},
        {"s9 two inner blanks kept", kS9, 0xFF43, "67 - Ошибка отключенного замка  дверей при полном закрытии"},
        {"s9 eeprom", kS9, 0xFF48, "72 - Ошибка чтения EEPROM"},
        {"s9 revision", kS9, 0xFFF7, "247 - Ревизия"},
        {"s9 rtm", kS9, 0xFFF0, "RTM - Режим <Удаленного терминала>"},
    };
    ExpectCodeLines(cases);
}

TEST(DictOronaToS9, DmgNumberedFaults)
{
    for (int n = 53; n <= 60; ++n) {
        SCOPED_TRACE(n);
        const std::string num = std::to_string(n);
        EXPECT_EQ(CodeLine(kDmg, static_cast<uint16_t>(0xFF00 + n)),
                  std::optional<std::string>(num + " - Fault " + num));
    }
}

// MIK_EL's five English status rows repeat DMG's texts for the same codes.
TEST(DictOronaToS9, MikElStatusRowsMatchDmg)
{
    for (int c = 0xFFF6; c <= 0xFFFA; ++c) {
        SCOPED_TRACE(c);
        const auto code = static_cast<uint16_t>(c);
        const StationMessage* mikel = FindMessageByCode(SharedCatalog(), kMikEl, code);
        const StationMessage* dmg = FindMessageByCode(SharedCatalog(), kDmg, code);
        ASSERT_NE(mikel, nullptr);
        ASSERT_NE(dmg, nullptr);
        EXPECT_EQ(mikel->text, dmg->text);
    }
}

// English for DMG, upper-case English for KONE, Russian for MIK_EL and S9 but their English
// rows; empty texts only where KONE has them.
TEST(DictOronaToS9, TextLanguage)
{
    const std::set<int> russianSpecial = {0x5453, 0xFFF0};
    for (const auto& m : Dictionary(kDmg).messages) {
        SCOPED_TRACE(testing::Message() << "DMG 0x" << std::hex << m.code);
        EXPECT_FALSE(m.text.empty());
        EXPECT_EQ(IsAscii(m.text), true);
    }
    for (const auto& m : Dictionary(kKone).messages) {
        SCOPED_TRACE(testing::Message() << "KONE 0x" << std::hex << m.code);
        const bool empty = m.code == 0xFFE7 || m.code == 0xFFED || m.code == 0xFFEE;
        EXPECT_EQ(m.text.empty(), empty);
        if (russianSpecial.count(m.code))
            continue;
        EXPECT_TRUE(IsAscii(m.text));
        EXPECT_FALSE(std::any_of(m.text.begin(), m.text.end(), [](char ch) { return ch >= 'a' && ch <= 'z'; }));
    }
    for (const auto& m : Dictionary(kMikEl).messages) {
        SCOPED_TRACE(testing::Message() << "MIK_EL 0x" << std::hex << m.code);
        EXPECT_FALSE(m.text.empty());
        EXPECT_EQ(IsAscii(m.text), m.code >= 0xFFF6 && m.code <= 0xFFFA);
    }
    for (const auto& m : Dictionary(kS9).messages) {
        SCOPED_TRACE(testing::Message() << "S9 0x" << std::hex << m.code);
        EXPECT_FALSE(m.text.empty());
        EXPECT_FALSE(IsAscii(m.text));
    }
    for (const auto& m : Dictionary(kOrona).messages) {
        if (m.kind == 0)
            continue;
        SCOPED_TRACE(testing::Message() << "ORONA " << m.sub << "/" << m.lo);
        EXPECT_TRUE(IsAscii(m.text));
        EXPECT_FALSE(std::any_of(m.text.begin(), m.text.end(), [](char ch) { return ch >= 'a' && ch <= 'z'; }));
    }
}

TEST(DictOronaToS9, CodeDictionariesAnswerNoStructuredRequest)
{
    ExpectNoStructuredRows({kDmg, kMikEl, kKone, kS9}, 1, 5, {0, 5, 255}, {0, 1, 125, 255});
}

TEST(DictOronaToS9, CodeRowPrintsNoValue)
{
    EXPECT_EQ(CodeLine(kMikEl, 0xFF01, 42), std::optional<std::string>("остановка на этаже"));
    EXPECT_EQ(CodeLine(kKone, 0xFFE7, 255), std::optional<std::string>("231 - "));
}

} // namespace

// Dictionaries of the THYSSEN TAC50 and THYSSEN MCI/CMC stations.

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/station_catalog.h"
#include "catalog/testsupport/station_test_support.h"

namespace {

using namespace station_test;

constexpr int kTac50 = 19;
constexpr int kMciCmc = 24;

// The values of classes 4 and 5, as the station's value lists give them.
const std::vector<int>& Class4Values()
{
    static const std::vector<int> v = ValueList({{0, 25}, {27, 28}, {31, 32}, {43, 72}, {128, 179}, {229, 229}});
    return v;
}

const std::vector<int>& Class5Values()
{
    static const std::vector<int> v = ValueList({{1, 36}, {48, 78}, {128, 170}});
    return v;
}

bool IsLatinLetter(char32_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsCyrillicLetter(char32_t c) { return c >= 0x0400 && c <= 0x04FF; }

// A word that mixes Latin and Cyrillic letters.
bool HasMixedScriptWord(std::string_view text)
{
    bool latin = false;
    bool cyrillic = false;
    for (char32_t c : CodePoints(text)) {
        if (c == U' ') {
            latin = cyrillic = false;
            continue;
        }
        latin = latin || IsLatinLetter(c);
        cyrillic = cyrillic || IsCyrillicLetter(c);
        if (latin && cyrillic)
            return true;
    }
    return false;
}

bool OnlyChars(std::string_view text, std::string_view allowedSigns)
{
    for (char c : text) {
        const bool ok =
            (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || allowedSigns.find(c) != std::string_view::npos;
        if (!ok)
            return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------

TEST(ThyssenTac50MciDictionaries, RowCountsPerKind)
{
    const KindCountCase cases[] = {
        {"tac50", kTac50, {.rows = 83, .code = 2, .single = {0, 0, 0, 81}}},
        {"mci_cmc", kMciCmc, {.rows = 225, .code = 2, .single = {0, 0, 0, 0, 113, 110}}},
    };
    for (const KindCountCase& c : cases) {
        SCOPED_TRACE(c.name);
        const StationDictionary& d = Dictionary(c.key);
        ExpectKindCounts(d, c.counts);
        for (const StationMessage& m : d.messages) {
            EXPECT_EQ(m.lo, m.hi);
            EXPECT_EQ(m.display, 0);
        }
    }
}

TEST(ThyssenTac50MciDictionaries, CodeLookupsFindOnlyTheTwoSpecialRows)
{
    for (int key : {kTac50, kMciCmc}) {
        SCOPED_TRACE(key);
        const StationDictionary& d = Dictionary(key);
        ASSERT_GE(d.messages.size(), 2u);
        EXPECT_EQ(d.messages[0].code, 0x5453);
        EXPECT_EQ(d.messages[1].code, 0xFFF0);
        const StationMessage* svt = FindMessageByCode(SharedCatalog(), key, 0x5453);
        const StationMessage* rtm = FindMessageByCode(SharedCatalog(), key, 0xFFF0);
        ASSERT_NE(svt, nullptr);
        ASSERT_NE(rtm, nullptr);
        EXPECT_EQ(FormatStationMessage(0, *svt), "SVT - Подключен Service Tool");
        EXPECT_EQ(FormatStationMessage(0, *rtm), "RTM - Режим <Удаленного терминала>");
        for (uint16_t code : {0x0000, 0x0001, 0x5454, 0xFF00, 0xFF13, 0xFFEF, 0xFFF1, 0xFFF6, 0xFFFF}) {
            EXPECT_EQ(FindMessageByCode(SharedCatalog(), key, code), nullptr) << code;
        }
    }
}

TEST(ThyssenTac50MciDictionaries, StructuredLines)
{
    const StructuredLineCase cases[] = {
        // TAC50: class 3, the value in two decimal digits.
        {"tac50_no_comm", kTac50, 3, 0, 0, "00 - NOCOMM"},
        {"tac50_safeties", kTac50, 3, 0, 1, "01 - SAFETIES"},
        {"tac50_init", kTac50, 3, 0, 4, "04 - ### INIT"},
        {"tac50_fire_phase_2", kTac50, 3, 0, 18, "18 - FIRE PH 2"},
        {"tac50_fire_phase_1", kTac50, 3, 0, 19, "19 - FIRE PH 1"},
        {"tac50_automatic", kTac50, 3, 0, 34, "34 - AUTOMATIC"},
        {"tac50_door_watchdog", kTac50, 3, 0, 42, "42 - READ DR WDOG"},
        {"tac50_init_shutdown", kTac50, 3, 0, 46, "46 - INIT SHUTDOW"},
        {"tac50_ims_hall_call", kTac50, 3, 0, 63, "63 - IMS-SHL/CALL"},
        {"tac50_sp3", kTac50, 3, 0, 74, "74 - SP3"},
        {"tac50_sp9", kTac50, 3, 0, 80, "80 - SP9"},
        {"tac50_value_81", kTac50, 3, 0, 81, nullptr},
        {"tac50_value_255", kTac50, 3, 0, 255, nullptr},
        {"tac50_sub_1", kTac50, 3, 1, 0, nullptr},
        {"tac50_class_2", kTac50, 2, 0, 0, nullptr},
        {"tac50_class_4", kTac50, 4, 0, 0, nullptr},
        {"tac50_class_1", kTac50, 1, 0, 1, nullptr},
        {"tac50_class_0", kTac50, 0, 0, 0, nullptr},
        // MCI/CMC class 4: decimal mnemonic without leading zeros.
        {"mci_c4_ok", kMciCmc, 4, 0, 0, "0 - Контроллер функционирует правильно"},
        {"mci_c4_fcou1", kMciCmc, 4, 0, 1, "1 - Не срабатывает FCOU1"},
        {"mci_c4_tasa_9", kMciCmc, 4, 0, 9, "9 - Для TASA недоступно"},
        {"mci_c4_tasa_10", kMciCmc, 4, 0, 10, "10 - Для TASA недоступно"},
        {"mci_c4_cs1_mixed", kMciCmc, 4, 0, 13, "13 - \u0421S1 активируется в течение более 3 мин."},
        {"mci_c4_reverse_latin_c", kMciCmc, 4, 0, 16, "16 - Cигнал обратного движения двери 2 > 3 мин."},
        {"mci_c4_tasa_19", kMciCmc, 4, 0, 19, "19 - Для TASA недоступно."},
        {"mci_c4_starts", kMciCmc, 4, 0, 49, "49 - Число пусков превысило норму, указанную в адресе Ф083."},
        {"mci_c4_tasa_71", kMciCmc, 4, 0, 71, "71 - Для TASA недоступно."},
        {"mci_c4_networks_hs", kMciCmc, 4, 0, 129, "129 - Никаких интегрированных сетей на HS"},
        {"mci_c4_networks_cut", kMciCmc, 4, 0, 130, "130 - Никаких интегрированных сетей на"},
        {"mci_c4_levels", kMciCmc, 4, 0, 140, "140 - больше нет разрешенных уровней для исходного состояния"},
        {"mci_c4_tasa_148", kMciCmc, 4, 0, 148, "148 - Для TASA недоступно"},
        {"mci_c4_emergency_level_159", kMciCmc, 4, 0, 159, "159 - Аварийный уровень находится вне шахты"},
        {"mci_c4_emergency_level_160", kMciCmc, 4, 0, 160, "160 - Аварийный уровень находится вне шахты"},
        {"mci_c4_tasa_165", kMciCmc, 4, 0, 165, "165 - Для TASA недоступно."},
        {"mci_c4_last", kMciCmc, 4, 0, 229,
         "229 - Номер, введенный в стековый список РОМЕ в момент записи устройства определения "
         "положения."},
        {"mci_c4_value_26", kMciCmc, 4, 0, 26, nullptr},
        {"mci_c4_value_230", kMciCmc, 4, 0, 230, nullptr},
        {"mci_c4_sub_1", kMciCmc, 4, 1, 1, nullptr},
        // MCI/CMC class 5: no mnemonic, sub-code and value as four hex digits.
        {"mci_c5_first", kMciCmc, 5, 0, 1, "0001 - NO_ABRE_FPAF"},
        {"mci_c5_emergency", kMciCmc, 5, 0, 29, "001D - RRIENTE_EMERGENCI"},
        {"mci_c5_slaves", kMciCmc, 5, 0, 36, "0024 - FALLO_SLAVES"},
        {"mci_c5_count", kMciCmc, 5, 0, 48, "0030 - ERROR_CONTAJE"},
        {"mci_c5_load", kMciCmc, 5, 0, 69, "0045 - DETECT_LOAD.100"},
        {"mci_c5_bort", kMciCmc, 5, 0, 78, "004E - BORT_ACT_30S"},
        {"mci_c5_stop", kMciCmc, 5, 0, 128, "0080 - INMEDIATE_STOP"},
        {"mci_c5_hcont_131", kMciCmc, 5, 0, 131, "0083 - NO_ENTRA_HCONT"},
        {"mci_c5_hcont_133", kMciCmc, 5, 0, 133, "0085 - NO_ENTRA_HCONT"},
        {"mci_c5_pulses", kMciCmc, 5, 0, 167, "00A7 - FALLO-PULSOS"},
        {"mci_c5_fot_1", kMciCmc, 5, 0, 168, "00A8 - CODE_FOT_F1"},
        {"mci_c5_fot_2", kMciCmc, 5, 0, 169, "00A9 - CODE_FOT_F2"},
        {"mci_c5_fot_3", kMciCmc, 5, 0, 170, "00AA - CODE_FOT_F3"},
        {"mci_c5_value_0", kMciCmc, 5, 0, 0, nullptr},
        {"mci_c5_value_171", kMciCmc, 5, 0, 171, nullptr},
        {"mci_c5_sub_1", kMciCmc, 5, 1, 1, nullptr},
        // Classes the MCI/CMC dictionary does not hold.
        {"mci_class_1", kMciCmc, 1, 0, 1, nullptr},
        {"mci_class_2", kMciCmc, 2, 0, 1, nullptr},
        {"mci_class_3", kMciCmc, 3, 0, 1, nullptr},
        {"mci_class_0", kMciCmc, 0, 0, 1, nullptr},
    };
    ExpectStructuredLines(cases);
}

TEST(ThyssenTac50MciDictionaries, Tac50StatesAreShortUpperCaseWords)
{
    const StationDictionary& d = Dictionary(kTac50);
    ASSERT_EQ(d.messages.size(), 83u);
    for (int v = 0; v <= 80; ++v) {
        const StationMessage& m = d.messages[size_t(v) + 2];
        SCOPED_TRACE(m.text);
        EXPECT_EQ(m.kind, 3);
        EXPECT_EQ(m.sub, 0);
        EXPECT_EQ(m.lo, v);
        EXPECT_EQ(m.mnemonic, (v < 10 ? "0" : "") + std::to_string(v));
        EXPECT_FALSE(m.text.empty());
        EXPECT_LE(m.text.size(), 12u);
        EXPECT_TRUE(OnlyChars(m.text, " #-/"));
    }
    for (int k = 0; k <= 6; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(d.messages[size_t(74 + k) + 2].text, "SP" + std::to_string(3 + k));
    }
}

// Every value 0..255 of both classes: found exactly for the listed values.
TEST(ThyssenTac50MciDictionaries, MciCmcAnswersExactlyTheListedValues)
{
    const std::set<int> c4(Class4Values().begin(), Class4Values().end());
    const std::set<int> c5(Class5Values().begin(), Class5Values().end());
    ASSERT_EQ(c4.size(), 113u);
    ASSERT_EQ(c5.size(), 110u);
    for (int v = 0; v <= 255; ++v) {
        SCOPED_TRACE(v);
        const StationMessage* r4 = FindStructuredMessage(SharedCatalog(), kMciCmc, 4, 0, v);
        const StationMessage* r5 = FindStructuredMessage(SharedCatalog(), kMciCmc, 5, 0, v);
        EXPECT_EQ(r4 != nullptr, c4.count(v) == 1);
        EXPECT_EQ(r5 != nullptr, c5.count(v) == 1);
        if (r4 != nullptr) {
            EXPECT_EQ(r4->kind, 4);
        }
        if (r5 != nullptr) {
            EXPECT_EQ(r5->kind, 5);
        }
        for (int sub : {1, 0x80, 0xFF}) {
            EXPECT_EQ(FindStructuredMessage(SharedCatalog(), kMciCmc, 4, sub, v), nullptr);
            EXPECT_EQ(FindStructuredMessage(SharedCatalog(), kMciCmc, 5, sub, v), nullptr);
        }
    }
}

TEST(ThyssenTac50MciDictionaries, MciCmcBlocksStandInValueOrder)
{
    const StationDictionary& d = Dictionary(kMciCmc);
    ASSERT_EQ(d.messages.size(), 225u);
    std::vector<int> c4;
    std::vector<int> c5;
    for (size_t i = 2; i < d.messages.size(); ++i) {
        const StationMessage& m = d.messages[i];
        SCOPED_TRACE(i + 1);
        EXPECT_EQ(m.sub, 0);
        EXPECT_EQ(m.code, 0);
        if (i < 115) {
            ASSERT_EQ(m.kind, 4);
            EXPECT_EQ(m.mnemonic, std::to_string(m.lo));
            c4.push_back(m.lo);
        } else {
            ASSERT_EQ(m.kind, 5);
            EXPECT_EQ(m.mnemonic, "");
            c5.push_back(m.lo);
        }
    }
    EXPECT_EQ(c4, Class4Values());
    EXPECT_EQ(c5, Class5Values());
}

TEST(ThyssenTac50MciDictionaries, MciCmcTextForms)
{
    std::vector<int> unavailable;
    std::vector<int> unavailableDot;
    std::vector<int> quoted;
    std::vector<int> doubleBlank;
    std::vector<int> mixedScript;
    for (const StationMessage& m : Dictionary(kMciCmc).messages) {
        SCOPED_TRACE(m.text);
        EXPECT_FALSE(m.text.empty());
        for (char32_t c : CodePoints(m.text))
            EXPECT_LE(c, 0xFFFFu);
        if (m.kind == 5) {
            EXPECT_LE(m.text.size(), 18u);
            EXPECT_TRUE(OnlyChars(m.text, "_-."));
        } else if (m.kind == 4) {
            bool cyrillic = false;
            for (char32_t c : CodePoints(m.text))
                cyrillic = cyrillic || IsCyrillicLetter(c);
            EXPECT_TRUE(cyrillic);
            if (m.text == "Для TASA недоступно")
                unavailable.push_back(m.lo);
            if (m.text == "Для TASA недоступно.")
                unavailableDot.push_back(m.lo);
            if (m.text.find('"') != std::string::npos)
                quoted.push_back(m.lo);
            if (m.text.find("  ") != std::string::npos)
                doubleBlank.push_back(m.lo);
            if (HasMixedScriptWord(m.text))
                mixedScript.push_back(m.lo);
        }
    }
    EXPECT_EQ(unavailable, (std::vector<int>{9, 10, 148}));
    EXPECT_EQ(unavailableDot,
              (std::vector<int>{19, 55, 56, 60, 71, 131, 132, 133, 134, 135, 137, 139, 141, 157, 164, 165}));
    EXPECT_EQ(quoted, (std::vector<int>{22, 46, 169}));
    EXPECT_EQ(doubleBlank, (std::vector<int>{155}));
    EXPECT_EQ(mixedScript, (std::vector<int>{13, 14, 16, 62, 63, 170}));
}

// Value 13 begins with the Cyrillic ES and a Latin S; value 16 with a Latin C.
TEST(ThyssenTac50MciDictionaries, MciCmcLookAlikeLettersStayAsStored)
{
    const StationMessage* r13 = FindStructuredMessage(SharedCatalog(), kMciCmc, 4, 0, 13);
    const StationMessage* r16 = FindStructuredMessage(SharedCatalog(), kMciCmc, 4, 0, 16);
    ASSERT_NE(r13, nullptr);
    ASSERT_NE(r16, nullptr);
    const std::u32string t13 = CodePoints(r13->text);
    const std::u32string t16 = CodePoints(r16->text);
    ASSERT_GE(t13.size(), 2u);
    ASSERT_GE(t16.size(), 2u);
    EXPECT_EQ(t13[0], U'\u0421');
    EXPECT_EQ(t13[1], U'S');
    EXPECT_EQ(t16[0], U'C');
    EXPECT_EQ(t16[1], U'\u0438');
}

} // namespace

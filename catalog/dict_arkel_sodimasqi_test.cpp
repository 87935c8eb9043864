// Dictionaries of the ARKEL (key 27) and SodimasQI (key 28) stations.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "catalog/station_catalog.h"
#include "catalog/testsupport/station_test_support.h"

namespace {

using namespace station_test;

constexpr int kArkel = 27;
constexpr int kSodimasQi = 28;
constexpr int kMiral = 11;
constexpr int kGarna = 12;

TEST(DictArkelSodimasQi, RowCountsAndKinds)
{
    struct {
        int key;
        size_t rows;
    } const cases[] = {{kArkel, 60}, {kSodimasQi, 257}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        const auto& msgs = Dictionary(c.key).messages;
        EXPECT_EQ(msgs.size(), c.rows);
        for (const auto& m : msgs)
            ExpectPlainCodeRow(m);
    }
}

TEST(DictArkelSodimasQi, PlaceInCatalogue)
{
    const int arkel = CatalogIndex(kArkel);
    ASSERT_GE(arkel, 0);
    EXPECT_EQ(CatalogIndex(26) + 1, arkel);
    EXPECT_EQ(CatalogIndex(kSodimasQi), arkel + 1);
}

TEST(DictArkelSodimasQi, SelectedByStationSubtype)
{
    for (int unit : {kMiral, kGarna}) {
        SCOPED_TRACE(unit);
        EXPECT_EQ(StationDictionaryKey(unit, 29), kArkel);
        EXPECT_EQ(StationDictionaryKey(unit, 33), kSodimasQi);
    }
}

TEST(DictArkelSodimasQi, ArkelInsertionOrder)
{
    std::vector<int> expected = {0x5453};
    for (int c = 0xFF00; c <= 0xFF37; ++c)
        expected.push_back(c);
    expected.insert(expected.end(), {0xFFF6, 0xFFF7, 0xFFF0});
    EXPECT_EQ(RowCodes(Dictionary(kArkel)), expected);
}

TEST(DictArkelSodimasQi, SodimasQiInsertionOrder)
{
    const auto& msgs = Dictionary(kSodimasQi).messages;
    ASSERT_EQ(msgs.size(), 257u);
    EXPECT_EQ(msgs[0].code, 0x5453);
    for (int i = 1; i < 257; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(msgs[i].code, 0xFF00 + i - 1);
    }
    EXPECT_EQ(msgs[241].mnemonic, "RTM"); // position 242 stands in place of message 240
}

// Apart from SVT and RTM the mnemonic is the message number in decimal.
TEST(DictArkelSodimasQi, MnemonicIsMessageNumber)
{
    for (int key : {kArkel, kSodimasQi}) {
        for (const auto& m : Dictionary(key).messages) {
            SCOPED_TRACE(testing::Message() << key << " code " << std::hex << m.code);
            if (m.code == 0x5453)
                EXPECT_EQ(m.mnemonic, "SVT");
            else if (m.code == 0xFFF0)
                EXPECT_EQ(m.mnemonic, "RTM");
            else
                EXPECT_EQ(m.mnemonic, std::to_string(m.code & 0xFF));
        }
    }
}

TEST(DictArkelSodimasQi, TellingLines)
{
    const CodeLineCase cases[] = {
        {"arkel svt", kArkel, 0x5453, "SVT - Подключен Service Tool"},
        {"arkel no errors", kArkel, 0xFF00, "0 - No errors"},
        {"arkel power failure", kArkel, 0xFF01, "1 - Power failure"},
        {"arkel two inner blanks kept", kArkel, 0xFF02, "2 - LIR magnet was ON  for a long period."},
        {"arkel bottom limit", kArkel, 0xFF06, "6 - Bottom limit(817) sensed while moving up"},
        {"arkel top limit", kArkel, 0xFF07, "7 - Top limit(818) sensed while moving down"},
        {"arkel empty text 11", kArkel, 0xFF0B, "11 - "},
        {"arkel empty text 18", kArkel, 0xFF12, "18 - "},
        {"arkel empty text 31", kArkel, 0xFF1F, "31 - "},
        {"arkel flash crc 32", kArkel, 0xFF20, "32 - Parameters corrupt. (Flash CRC error)"},
        {"arkel flash crc 33", kArkel, 0xFF21, "33 - Parameters corrupt. (Flash CRC error)"},
        {"arkel xer", kArkel, 0xFF27, "39 - External error.(XER) External error signal received."},
        {"arkel xbl", kArkel, 0xFF28, "40 - External error.(XBL) External error signal received."},
        {"arkel last message", kArkel, 0xFF37, "55 - 818 not sensed although 820 sensed."},
        {"arkel fire", kArkel, 0xFFF6, "246 - Пожарная опасность"},
        {"arkel inspection", kArkel, 0xFFF7, "247 - Ревизия"},
        {"arkel rtm", kArkel, 0xFFF0, "RTM - Режим <Удаленного терминала>"},
        {"qi svt", kSodimasQi, 0x5453, "SVT - Подключен Service Tool"},
        {"qi no fault", kSodimasQi, 0xFF00, "0 - Aucun defaut actif"},
        {"qi 24v", kSodimasQi, 0xFF01, "1 - 24V Carte mere"},
        {"qi back-quote apostrophe", kSodimasQi, 0xFF04, "4 - S1 coupee a l`arret..."},
        {"qi km1 client", kSodimasQi, 0xFF08, "8 - NoCollageKM1Client"},
        {"qi placeholder 21", kSodimasQi, 0xFF15, "21 - n21"},
        {"qi first landing address", kSodimasQi, 0xFF51, "81 - Com palier adresse1"},
        {"qi last landing address", kSodimasQi, 0xFF70, "112 - Com palier adresse32"},
        {"qi e-mail", kSodimasQi, 0xFF96, "150 - Echec e-mail"},
        {"qi web page", kSodimasQi, 0xFF97, "151 - Probleme page web"},
        {"qi landing open level 0", kSodimasQi, 0xFFA0, "160 - Palier ouvert Niv 0"},
        {"qi landing open level 31", kSodimasQi, 0xFFBF, "191 - Palier ouvert Niv 31"},
        {"qi km1 recall", kSodimasQi, 0xFFC4, "196 - NonCollageKM1Rappel"},
        {"qi stop button", kSodimasQi, 0xFFCF, "207 - Bouton d`arret"},
        {"qi fire level 0", kSodimasQi, 0xFFD2, "210 - Incendie au niv 0"},
        {"qi fire level 29", kSodimasQi, 0xFFEF, "239 - Incendie au niv 29"},
        {"qi rtm", kSodimasQi, 0xFFF0, "RTM - Удаленный терминал"},
        {"qi fire level 31", kSodimasQi, 0xFFF1, "241 - Incendie au niv 31"},
        {"qi initialisation", kSodimasQi, 0xFFF2, "242 - Initialisation"},
        {"qi reset", kSodimasQi, 0xFFF3, "243 - Reset carte mere"},
        {"qi fire level 29 again", kSodimasQi, 0xFFF4, "244 - Incendie au niv 29"},
        {"qi placeholder 245", kSodimasQi, 0xFFF5, "245 - n245"},
        {"qi fire danger", kSodimasQi, 0xFFF6, "246 - Пожарная опасность"},
        {"qi placeholder 255", kSodimasQi, 0xFFFF, "255 - n255"},
    };
    ExpectCodeLines(cases);
}

TEST(DictArkelSodimasQi, ArkelMisses)
{
    std::set<int> present = {0x5453, 0xFFF0, 0xFFF6, 0xFFF7};
    for (int c = 0xFF00; c <= 0xFF37; ++c)
        present.insert(c);
    ExpectRowsForExactlyTheseCodes(kArkel, present);
}

TEST(DictArkelSodimasQi, SodimasQiFindsEveryStationMessage)
{
    ExpectRowsForExactlyTheseCodes(kSodimasQi, ValueSet({{0x5453, 0x5453}, {0xFF00, 0xFFFF}}));
}

TEST(DictArkelSodimasQi, SodimasQiCountingTexts)
{
    struct {
        const char* name;
        int first;
        int last;
        const char* prefix;
        int start;
    } const series[] = {
        {"landing address", 0xFF51, 0xFF70, "Com palier adresse", 1},
        {"landing open", 0xFFA0, 0xFFBF, "Palier ouvert Niv ", 0},
        {"fire", 0xFFD2, 0xFFEF, "Incendie au niv ", 0},
    };
    for (const auto& s : series) {
        for (int c = s.first; c <= s.last; ++c) {
            SCOPED_TRACE(testing::Message() << s.name << " 0x" << std::hex << c);
            const StationMessage* row = FindMessageByCode(SharedCatalog(), kSodimasQi, static_cast<uint16_t>(c));
            ASSERT_NE(row, nullptr);
            EXPECT_EQ(row->text, s.prefix + std::to_string(s.start + c - s.first));
        }
    }
}

TEST(DictArkelSodimasQi, SodimasQiPlaceholders)
{
    const std::set<int> placeholder = ValueSet({{0xFF15, 0xFF15},
                                                {0xFF4F, 0xFF50},
                                                {0xFF75, 0xFF78},
                                                {0xFF7F, 0xFF95},
                                                {0xFF9A, 0xFF9F},
                                                {0xFFC5, 0xFFC7},
                                                {0xFFF5, 0xFFF5},
                                                {0xFFF7, 0xFFFF}});
    ASSERT_EQ(placeholder.size(), 49u);
    for (const auto& m : Dictionary(kSodimasQi).messages) {
        SCOPED_TRACE(testing::Message() << "0x" << std::hex << m.code);
        const std::string n = "n" + std::to_string(m.code & 0xFF);
        if (placeholder.count(m.code))
            EXPECT_EQ(m.text, n);
        else
            EXPECT_NE(m.text, n);
    }
}

// The fire series skips level 30: 0xFFF0 is the remote-terminal row and 0xFFF4 repeats 29.
TEST(DictArkelSodimasQi, SodimasQiHasNoFireLevel30)
{
    for (const auto& m : Dictionary(kSodimasQi).messages)
        EXPECT_NE(m.text, "Incendie au niv 30");
    const StationMessage* repeated = FindMessageByCode(SharedCatalog(), kSodimasQi, 0xFFF4);
    const StationMessage* level29 = FindMessageByCode(SharedCatalog(), kSodimasQi, 0xFFEF);
    ASSERT_NE(repeated, nullptr);
    ASSERT_NE(level29, nullptr);
    EXPECT_EQ(repeated->text, level29->text);
}

// English (27) and French without accents (28), apart from the rows kept in Russian; no text
// is left empty except the three empty rows of dictionary 27.
TEST(DictArkelSodimasQi, TextLanguage)
{
    struct {
        int key;
        std::set<int> russian;
        std::set<int> empty;
    } const cases[] = {
        {kArkel, {0x5453, 0xFFF6, 0xFFF7, 0xFFF0}, {0xFF0B, 0xFF12, 0xFF1F}},
        {kSodimasQi, {0x5453, 0xFFF0, 0xFFF6}, {}},
    };
    for (const auto& c : cases) {
        for (const auto& m : Dictionary(c.key).messages) {
            SCOPED_TRACE(testing::Message() << c.key << " 0x" << std::hex << m.code);
            EXPECT_EQ(m.text.empty(), c.empty.count(m.code) == 1);
            EXPECT_EQ(IsAscii(m.text), c.russian.count(m.code) == 0);
        }
    }
}

TEST(DictArkelSodimasQi, StructuredRequestsFindNothing)
{
    ExpectNoStructuredRows({kArkel, kSodimasQi}, 1, 5, {0, 1, 255}, {0, 1, 0x53, 255});
}

TEST(DictArkelSodimasQi, CodeRowPrintsNoValue)
{
    EXPECT_EQ(CodeLine(kArkel, 0xFF01, 77), std::optional<std::string>("1 - Power failure"));
    EXPECT_EQ(CodeLine(kSodimasQi, 0xFF15, 200), std::optional<std::string>("21 - n21"));
}

} // namespace

// Entry forms, the data file form (parse, make, dump) and the catalogue container.

#include <gtest/gtest.h>

#include <climits>
#include <stdexcept>
#include <string>

#include "catalog/station_catalog.h"
#include "catalog/testsupport/station_test_support.h"

namespace {

using namespace station_test;

// All six blanks on both sides, and a no-break space (not a blank here) inside the text.
const std::string kBlanks = " \t\n\v\f\r";

TEST(CatalogEntryForms, EachFormSetsItsFieldsAndTrimsBothStrings)
{
    struct Case {
        const char* name;
        StationMessage made;
        StationMessage expected;
    };
    const std::string nbspText = "\xC2\xA0"
                                 "Режим  <Удаленного терминала>"
                                 "\xC2\xA0";
    const Case cases[] = {
        {"code", InitCodeMessage(0xFFF0, kBlanks + "RTM" + kBlanks, kBlanks + nbspText + kBlanks),
         MessageRow(0, 0, 0, 0, 0xFFF0, "RTM", nbspText, 0)},
        {"code, three leading blanks", InitCodeMessage(0xFF05, "   5", "Текст "),
         MessageRow(0, 0, 0, 0, 0xFF05, "5", "Текст", 0)},
        {"class", InitClassMessage(4, 7, 200, "\t0712 ", " Сообщение\tс табуляцией\n"),
         MessageRow(4, 7, 200, 200, 0, "0712", "Сообщение\tс табуляцией", 0)},
        {"class without mnemonic", InitClassMessageNoMnemonic(5, 1, 2, " AVERIA_PUERTA "),
         MessageRow(5, 1, 2, 2, 0, "", "AVERIA_PUERTA", 0)},
        {"range hex", InitRangeMessageHex(0x0A, 0x01, 0x20, "Цепь безопасности разомкнута  "),
         MessageRow(1, 0x0A, 0x01, 0x20, 0, "", "Цепь безопасности разомкнута", 0)},
        {"range dec", InitRangeMessageDec(5, 120, 151, kBlanks), MessageRow(1, 5, 120, 151, 0, "", "", 1)},
        {"blanks only", InitCodeMessage(0x5453, kBlanks, kBlanks), MessageRow(0, 0, 0, 0, 0x5453, "", "", 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.made, c.expected);
    }
}

TEST(CatalogEntryForms, TrimKeepsNonAsciiAndInnerBlanks)
{
    EXPECT_EQ(TrimStationBlanks("\xC2\xA0x\xC2\xA0"), "\xC2\xA0x\xC2\xA0");
    EXPECT_EQ(TrimStationBlanks(" a  b "), "a  b");
    EXPECT_EQ(TrimStationBlanks(""), "");
    // U+2003 EM SPACE and U+3000 ideographic space are not ASCII blanks.
    EXPECT_EQ(TrimStationBlanks("\xE2\x80\x83z\xE3\x80\x80"), "\xE2\x80\x83z\xE3\x80\x80");
}

const char kGoodTsv[] = "0\t0\t0\t0\t21587\t0\tSVT\tПодключен Service Tool\n"
                        "0\t0\t0\t0\t65481\t0\t\t\n"
                        "1\t0\t0\t0\t0\t0\t0\tСообщение станции BIONIC\n"
                        "5\t1\t2\t2\t0\t0\t\tAVERIA_PUERTA\n"
                        "1\t1\t0\t255\t0\t0\t\tБлокировочный контакт RK или RKD заклинивает на остановке\n"
                        "1\t5\t120\t151\t0\t1\t\tAV_NO_ACTIVACION_LAP1_EN_PISO\n";

TEST(CatalogTsv, ParsesEveryRowKindAndDumpsTheSameBytes)
{
    const StationTsvParse parsed = ParseStationDictionaryTsv(kGoodTsv);
    ASSERT_TRUE(parsed.ok()) << parsed.error;
    ASSERT_EQ(parsed.rows.size(), 6u);
    EXPECT_EQ(parsed.rows[0].code, 0x5453);
    EXPECT_EQ(parsed.rows[0].mnemonic, "SVT");
    EXPECT_EQ(parsed.rows[1].text, "");
    EXPECT_EQ(parsed.rows[5].display, 1);

    const StationDictionary d = MakeStationDictionary(29, parsed.rows);
    EXPECT_EQ(d.key, 29);
    const StationMessage expected[] = {
        InitCodeMessage(0x5453, "SVT", "Подключен Service Tool"),
        InitCodeMessage(0xFFC9, "", ""),
        InitClassMessage(1, 0, 0, "0", "Сообщение станции BIONIC"),
        InitClassMessageNoMnemonic(5, 1, 2, "AVERIA_PUERTA"),
        InitRangeMessageHex(1, 0, 255, "Блокировочный контакт RK или RKD заклинивает на остановке"),
        InitRangeMessageDec(5, 120, 151, "AV_NO_ACTIVACION_LAP1_EN_PISO"),
    };
    ASSERT_EQ(d.messages.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(d.messages[i], expected[i]);
    }
    EXPECT_EQ(DumpStationDictionary(d), kGoodTsv);
}

TEST(CatalogTsv, EmptyFileIsAnEmptyDictionary)
{
    const StationTsvParse parsed = ParseStationDictionaryTsv("");
    ASSERT_TRUE(parsed.ok());
    EXPECT_TRUE(parsed.rows.empty());
    EXPECT_EQ(DumpStationDictionary(MakeStationDictionary(0, parsed.rows)), "");
}

TEST(CatalogTsv, UntrimmedFieldIsTrimmedByTheEntryFormSoTheDumpDiffers)
{
    const char tsv[] = "0\t0\t0\t0\t65280\t0\t   5\tТекст \n";
    const StationTsvParse parsed = ParseStationDictionaryTsv(tsv);
    ASSERT_TRUE(parsed.ok()) << parsed.error;
    EXPECT_EQ(parsed.rows[0].mnemonic, "   5"); // as written
    EXPECT_EQ(DumpStationDictionary(MakeStationDictionary(2, parsed.rows)), "0\t0\t0\t0\t65280\t0\t5\tТекст\n");
}

TEST(CatalogTsv, RejectsMalformedRowsWithLineAndReason)
{
    struct Case {
        const char* name;
        std::string second_line; // follows one good line
        const char* reason;
    };
    const std::string good = "0\t0\t0\t0\t21587\t0\tSVT\tПодключен Service Tool\n";
    const Case cases[] = {
        {"seven fields", "0\t0\t0\t0\t65280\t0\tACC\n", "7 fields, 8 expected"},
        {"nine fields", "0\t0\t0\t0\t65280\t0\tACC\tтекст\tлишнее\n", "9 fields, 8 expected"},
        {"one field", "просто текст\n", "1 fields, 8 expected"},
        {"empty line", "\n", "empty line"},
        {"letters in a number", "0\t0\t0\t0\t0xFF00\t0\tACC\tт\n", "event code \"0xFF00\""},
        {"plus sign", "0\t0\t0\t0\t+65280\t0\tACC\tт\n", "event code \"+65280\""},
        {"leading zero", "1\t0\t07\t07\t0\t0\t\tт\n", "lo \"07\""},
        {"minus zero", "-0\t0\t0\t0\t65280\t0\tACC\tт\n", "kind \"-0\""},
        {"blank in a number", "0\t 0\t0\t0\t65280\t0\tACC\tт\n", "sub-code \" 0\""},
        {"empty number", "0\t0\t\t0\t65280\t0\tACC\tт\n", "lo \"\""},
        {"too large", "1\t0\t2147483648\t2147483648\t0\t0\t\tт\n", "lo \"2147483648\""},
        {"CR inside the text", "0\t0\t0\t0\t65280\t0\tACC\tте\rкст\n", "carriage return"},
        {"CR LF line end", "0\t0\t0\t0\t65280\t0\tACC\tтекст\r\n", "carriage return"},
        {"no final line feed", "0\t0\t0\t0\t65280\t0\tACC\tтекст", "no line feed"},
        {"code row with code 0", "0\t0\t0\t0\t0\t0\tACC\tт\n", "event code not 1 to 65535"},
        {"code above 16 bits", "0\t0\t0\t0\t65536\t0\tACC\tт\n", "event code not 1 to 65535"},
        {"code row with a sub-code", "0\t3\t0\t0\t65280\t0\tACC\tт\n", "sub-code, lo or hi not 0"},
        {"code row with display 1", "0\t0\t0\t0\t65280\t1\tACC\tт\n", "display not 0"},
        {"kind 6", "6\t0\t1\t1\t0\t0\t\tт\n", "kind not 0 to 5"},
        {"negative kind", "-1\t0\t1\t1\t0\t0\t\tт\n", "kind not 0 to 5"},
        {"class row with a code", "1\t0\t1\t1\t65280\t0\t\tт\n", "with an event code"},
        {"class row with display 1", "1\t0\t1\t1\t0\t1\t\tт\n", "class row with display not 0"},
        {"range of class 2", "2\t0\t1\t5\t0\t0\t\tт\n", "class other than 1"},
        {"range with a mnemonic", "1\t0\t1\t5\t0\t0\tM\tт\n", "range row with a mnemonic"},
        {"range display 2", "1\t0\t1\t5\t0\t2\t\tт\n", "display not 0 or 1"},
        {"lo above hi", "1\t0\t9\t5\t0\t0\t\tт\n", "lo above hi"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const StationTsvParse parsed = ParseStationDictionaryTsv(good + c.second_line);
        EXPECT_FALSE(parsed.ok());
        EXPECT_EQ(parsed.errorLine, 2);
        EXPECT_NE(parsed.error.find("line 2: "), std::string::npos) << parsed.error;
        EXPECT_NE(parsed.error.find(c.reason), std::string::npos) << parsed.error;
        EXPECT_TRUE(parsed.rows.empty());
    }
}

TEST(CatalogTsv, NegativeAndExtremeIntegersParse)
{
    const StationTsvParse parsed = ParseStationDictionaryTsv("1\t-2147483648\t-5\t2147483647\t0\t1\t\tт\n");
    ASSERT_TRUE(parsed.ok()) << parsed.error;
    EXPECT_EQ(parsed.rows[0].sub, INT_MIN);
    EXPECT_EQ(parsed.rows[0].lo, -5);
    EXPECT_EQ(parsed.rows[0].hi, INT_MAX);
}

TEST(CatalogTsv, MakeRefusesRowsThatNoEntryFormMakes)
{
    StationTsvRow row;
    row.kind = 0;
    row.code = 0;
    const StationTsvRow rows[] = {row};
    EXPECT_THROW(MakeStationDictionary(1, rows), std::invalid_argument);
}

TEST(CatalogTsv, DumpRefusesStringsTheFileFormCannotCarry)
{
    for (const char* bad : {"a\tb", "a\rb", "a\nb"}) {
        SCOPED_TRACE(bad);
        StationDictionary d{3, {InitCodeMessage(0xFF00, "M", "x")}};
        d.messages[0].text = bad;
        EXPECT_THROW(DumpStationDictionary(d), std::invalid_argument);
        d.messages[0].text = "x";
        d.messages[0].mnemonic = bad;
        EXPECT_THROW(DumpStationDictionary(d), std::invalid_argument);
    }
}

TEST(CatalogContainer, KeepsOrderFindsByKeyAndRefusesDuplicateKeys)
{
    StationMessageCatalog catalog({StationDictionary{7, {}}, StationDictionary{3, {}}});
    ASSERT_EQ(catalog.Dictionaries().size(), 2u);
    EXPECT_EQ(catalog.Dictionaries()[0].key, 7);
    EXPECT_EQ(catalog.Find(3), &catalog.Dictionaries()[1]);
    EXPECT_EQ(catalog.Find(4), nullptr);
    EXPECT_THROW(catalog.Append(StationDictionary{7, {}}), std::logic_error);
    EXPECT_EQ(catalog.Dictionaries().size(), 2u);
    EXPECT_THROW(StationMessageCatalog({StationDictionary{1, {}}, StationDictionary{1, {}}}), std::logic_error);
}

} // namespace

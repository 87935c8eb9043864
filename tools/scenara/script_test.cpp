#include "tools/scenara/script.h"

#include "tools/scenara/script_output.h"

#include "platform/error_text.h"
#include "platform/file_writer.h"
#include "platform/testsupport/target_kinds.h"
#include "platform/testsupport/test_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>

namespace scenara {
namespace {

namespace fs = std::filesystem;

const std::string kAny(32, '?');

std::string Pattern(const std::string& head) { return head + std::string(32 - head.size(), '?'); }

// A folder of its own per test, as the current folder: includes are opened relative to it.
class ScriptFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_Old = fs::current_path();
        fs::current_path(m_Dir);
    }
    void TearDown() override { fs::current_path(m_Old); }

    static void Write(const std::string& name, const std::string& text)
    {
        std::ofstream(name, std::ios::binary) << text;
    }

    const platform::testing::ScopedTempDir m_Temp{"scenara_script_"};
    const fs::path m_Dir = m_Temp.Path();
    fs::path m_Old;
};

TEST(ScriptParse, OneStepWithOneAnswerAndDefaults)
{
    const ParseResult r = ParseScriptText("a.scr", "1;5{{" + kAny + "}}");
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.steps.size(), 1u);
    const ScriptStep& s = r.steps[0];
    EXPECT_EQ(s.keys, "1");
    EXPECT_EQ(s.timeout, 5);
    EXPECT_EQ(s.tries, 1);
    ASSERT_EQ(s.answers.size(), 1u);
    EXPECT_EQ(s.answers[0].pattern, kAny);
    EXPECT_FALSE(s.answers[0].output);
    EXPECT_FALSE(s.answers[0].hasSteps);
}

TEST(ScriptParse, KeysTimeoutTriesOutputAndSubSteps)
{
    // Keys "  12\r " keep the CR; tries given; the second answer writes its display and runs
    // a sub-step; blanks between answers, line breaks (LF and CR LF) and comments are skipped.
    const std::string text = "  12\\r ;\t10 ;3{ \t {" + Pattern("A") + "}\r\n  // a comment } ; {\n{" + Pattern("B") +
        ">;\n\\r;2{{" + Pattern("C") + "}}\n}}\n";
    const ParseResult r = ParseScriptText("a.scr", text);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.steps.size(), 1u);
    const ScriptStep& s = r.steps[0];
    EXPECT_EQ(s.keys, "12\r");
    EXPECT_EQ(s.timeout, 10);
    EXPECT_EQ(s.tries, 3);
    ASSERT_EQ(s.answers.size(), 2u);
    EXPECT_EQ(s.answers[1].pattern, Pattern("B"));
    EXPECT_TRUE(s.answers[1].output);
    ASSERT_TRUE(s.answers[1].hasSteps);
    ASSERT_EQ(s.answers[1].steps.size(), 1u);
    EXPECT_EQ(s.answers[1].steps[0].keys, "\r");
    EXPECT_EQ(s.answers[1].steps[0].answers[0].pattern, Pattern("C"));
}

TEST(ScriptParse, LexerRules)
{
    struct Row {
        const char* name;
        std::string keys; // the keys field as written
        std::string expected;
    };
    const Row rows[] = {
        {"backslash before r is CR", "a\\r", "a\r"},      {"double backslash then r", "\\\\r", "\\\r"},
        {"other backslash kept", "\\x", "\\x"},           {"single slash kept", "1/2", "1/2"},
        {"blanks and tabs trimmed", " \t5 \t", "5"},      {"CR from the escape is not trimmed", "\\r5\\r", "\r5\r"},
        {"a line break before the keys", "\r\n5\r", "5"}, {"a blank inside the keys is a key", "1 2", "1 2"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const ParseResult r = ParseScriptText("a.scr", row.keys + ";1{{" + kAny + "}}");
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.steps.at(0).keys, row.expected);
    }
}

TEST(ScriptParse, EndOfTheTopLevel)
{
    // A missing final '}' is accepted; text after a top-level '}' is ignored.
    const std::string step = "1;1{{" + kAny + "}}";
    EXPECT_EQ(ParseScriptText("a.scr", step).steps.size(), 1u);
    const ParseResult r = ParseScriptText("a.scr", step + "}" + "garbage ; { not parsed");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.steps.size(), 1u);
}

// Every form of line end counts lines, a byte-order mark at the start is no key, and a script
// without a step is no script.
TEST(ScriptParse, LineEndsByteOrderMarkAndEmptyScripts)
{
    struct Row {
        const char* name;
        std::string text;
        std::string keys;  // of the steps, one after the other, when it parses
        std::string error; // else
    };
    const std::string answer = "{{" + kAny + "}}";
    const std::string late = "1;0" + answer; // an error in its line
    const Row rows[] = {
        {"LF", "// c\n1;5" + answer + "\n2;5" + answer + "\n", "12", ""},
        {"CR LF", "// c\r\n1;5" + answer + "\r\n2;5" + answer + "\r\n", "12", ""},
        {"CR only, a comment first", "// c\r1;5" + answer + "\r2;5" + answer + "\r", "12", ""},
        {"CR only counts lines", "1;5" + answer + "\r\r" + late, "",
         "a.scr,cтрока 3 - время ожидания должны быть от 1 до 100 сек"},
        {"mixed line ends count lines", "\r\n\r\n\r" + late, "",
         "a.scr,cтрока 4 - время ожидания должны быть от 1 до 100 сек"},
        {"leading byte-order mark",
         "\xEF\xBB\xBF"
         "1;5" +
             answer,
         "1", ""},
        {"byte-order mark in the keys", "1\xEF\xBB\xBF;5" + answer, "",
         "a.scr,cтрока 1 - в наборе посылаемых символов недопустимый символ с кодом 0xEF"},
        {"byte-order mark at the end", "1;5" + answer + "\xEF\xBB\xBF", "",
         "a.scr,cтрока 1 - лишние символы вне посылки и ответа"},
        {"empty file", "", "", "a.scr,cтрока 1 - в сценарии нет ни одной посылки"},
        {"byte-order mark only", "\xEF\xBB\xBF", "", "a.scr,cтрока 1 - в сценарии нет ни одной посылки"},
        {"blank lines and comments only", "\n  \t\n// nothing\n", "",
         "a.scr,cтрока 4 - в сценарии нет ни одной посылки"},
        {"a top-level '}' first", "}1;5" + answer, "", "a.scr,cтрока 1 - в сценарии нет ни одной посылки"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const ParseResult r = ParseScriptText("a.scr", row.text);
        EXPECT_EQ(r.ok, row.error.empty());
        EXPECT_EQ(r.error, row.error);
        std::string keys;
        for (const ScriptStep& step : r.steps)
            keys += step.keys;
        EXPECT_EQ(keys, row.keys);
    }
}

TEST(ScriptParse, RandomBytesAreNoScript)
{
    // 64 KB of a fixed pseudo-random sequence (the same bytes on every run).
    std::mt19937 generator(43);
    std::string bytes(64 * 1024, '\0');
    for (char& c : bytes)
        c = static_cast<char>(generator() & 0xFF);
    const ParseResult r = ParseScriptText("noise.bin", bytes);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error.rfind("noise.bin,cтрока ", 0), 0u) << r.error;
    EXPECT_TRUE(r.steps.empty());
}

TEST(ScriptParse, ErrorsCarryFileAndLine)
{
    struct Row {
        const char* name;
        std::string text;
        std::string message;
    };
    const std::string p = kAny;
    const Row rows[] = {
        {"keys over 6", "1234567;5{{" + p + "}}", "в наборе посылаемых символов более 6 символов"},
        {"timeout not ended", "1;5}", "время ожидания должно граничиваться символом ; или {"},
        {"timeout not digits", "1;5s{{" + p + "}}", "в поле время ожидания должны быть только цифры"},
        {"timeout empty", "1;{{" + p + "}}", "время ожидания должны быть от 1 до 100 сек"},
        {"timeout 101", "1;101{{" + p + "}}", "время ожидания должны быть от 1 до 100 сек"},
        {"timeout overflowing digits", "1;99999999999{{" + p + "}}", "время ожидания должны быть от 1 до 100 сек"},
        {"tries not ended", "1;5;2;", "количество попыток должно граничиваться символом {"},
        {"tries not digits", "1;5;x{{" + p + "}}", "в поле 'количество попыток' должны быть только цифры"},
        {"tries 0", "1;5;0{{" + p + "}}", "количество попыток должно быть от 1 до 100"},
        {"answer list ends with ;", "1;5{x;", "ожидается символ '{' или '}'"},
        {"answer list ends at the end", "1;5{{" + p + "}", "ожидается символ '{' или '}'"},
        {"no answer", "1;5{ }", "не указано ни одного ответа"},
        {"duplicate with and without output", "1;5{{" + p + ">}{" + p + "}}",
         "шаблон ответа " + p + " уже был указан на данном уровне"},
        {"answer not ended", "1;5{{" + p + "{", "ответ должен быть ограничен символом ; или }"},
        {"pattern 31", "1;5{{" + p.substr(1) + "}}", "шаблон ответа должен быть длиной 32 символа"},
        {"pattern 33 without output mark", "1;5{{" + p + "?}}", "шаблон ответа должен быть длиной 32 символа"},
        {"text before include", "x{b.scr}",
         "перед символом {, начала имени файла подсценария, не должно быть других "
         "символов"},
        {"include name not ended", "{b.scr;", "имя файла подскрипта должно ограничиваться '}'"},
        {"include not there", "{missing.scr}", "Не удалось открыть файл сценария missing.scr"},
        {"text before the end", "1;5{{" + p + "}} junk", "лишние символы вне посылки и ответа"},
        {"text before the top-level close", "1;5{{" + p + "}} junk }", "лишние символы вне посылки и ответа"},
        {"text before an answer", "1;5{ junk {" + p + "}}", "лишние символы вне посылки и ответа"},
        {"text before the answers' close", "1;5{{" + p + "} junk }", "лишние символы вне посылки и ответа"},
        {"text before the sub-steps' close", "1;5{{" + p + ";2;5{{" + p + "}} junk }}",
         "лишние символы вне посылки и ответа"},
        {"control byte in the keys", "1\x01;5{{" + p + "}}",
         "в наборе посылаемых символов недопустимый символ с кодом 0x01"},
        {"Ctrl-Z in the keys", "\x1A;5{{" + p + "}}", "в наборе посылаемых символов недопустимый символ с кодом 0x1A"},
        {"the leave code in the keys", "\xEF;5{{" + p + "}}",
         "в наборе посылаемых символов недопустимый символ с кодом 0xEF"},
        {"a tab inside the keys", "1\t2;5{{" + p + "}}",
         "в наборе посылаемых символов недопустимый символ с кодом 0x09"},
        {"DEL in the keys", "\x7F;5{{" + p + "}}", "в наборе посылаемых символов недопустимый символ с кодом 0x7F"},
        {"no step", "", "в сценарии нет ни одной посылки"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const ParseResult r = ParseScriptText("Main.Scr", "\n" + row.text);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error, "Main.Scr,cтрока 2 - " + row.message);
    }
}

// An error in the text of a token is told on the line where that text stands, not on the
// line of the ';', '{', '}' or the end that closes it; an error of a missing or wrong
// terminator (or of an empty field) on the line where the reader stands.
TEST(ScriptParse, ErrorsPointAtTheLineOfTheirText)
{
    struct Row {
        const char* name;
        std::string text;
        int line;
        std::string message;
    };
    const std::string p = kAny;
    const std::string step = "1;5{{" + p + "}}\n";
    const Row rows[] = {
        {"stray text before the end", step + "\n\njunk\n\n\n", 4, "лишние символы вне посылки и ответа"},
        {"stray text before the top-level close", step + "\n  junk\n\n}", 3, "лишние символы вне посылки и ответа"},
        {"stray text before an answer", "1;5{\n\n junk\n{" + p + "}}", 3, "лишние символы вне посылки и ответа"},
        {"stray text before the sub-steps' close", "1;5{{" + p + ";2;5{{" + p + "}}\njunk\n\n}}", 2,
         "лишние символы вне посылки и ответа"},
        {"stray text after a comment line", "// a comment\n" + step + "// another\n  x // trailing\n\n", 4,
         "лишние символы вне посылки и ответа"},
        {"text before include", "\nx\n\n{b.scr}", 2,
         "перед символом {, начала имени файла подсценария, не должно быть других символов"},
        {"keys over 6", "\n1234567\n\n;5{{" + p + "}}", 2, "в наборе посылаемых символов более 6 символов"},
        {"control byte in the keys", "\n\n1\x01\n;5{{" + p + "}}", 3,
         "в наборе посылаемых символов недопустимый символ с кодом 0x01"},
        {"timeout not digits", "1;\n5s\n\n{{" + p + "}}", 2, "в поле время ожидания должны быть только цифры"},
        {"timeout 101", "1;\n\n101\n{{" + p + "}}", 3, "время ожидания должны быть от 1 до 100 сек"},
        {"tries 0", "1;5;\n0\n\n{{" + p + "}}", 2, "количество попыток должно быть от 1 до 100"},
        {"pattern 31", "1;5{\n\n{" + p.substr(1) + "\n\n}}", 3, "шаблон ответа должен быть длиной 32 символа"},
        {"pattern of 32 bytes in UTF-8",
         step + "1;5{\n\n{\xD0\x9B\xD0\x98\xD0\xA4\xD0\xA2" + std::string(24, '?') + "\n}}", 4,
         "шаблон ответа записан в UTF-8, а файл сценария должен быть в кодировке windows-1251"},
        {"duplicate pattern", "1;5{{" + p + "}\n{" + p + "\n}}", 2,
         "шаблон ответа " + p + " уже был указан на данном уровне"},
        // Nothing written: the line the reader stands on.
        {"timeout empty", "1;\n\n{{" + p + "}}", 3, "время ожидания должны быть от 1 до 100 сек"},
        {"timeout not ended", "1;5\n\n}", 3, "время ожидания должно граничиваться символом ; или {"},
        {"no answer", "1;5{\n \n}", 3, "не указано ни одного ответа"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const ParseResult r = ParseScriptText("a.scr", row.text);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error, "a.scr,cтрока " + std::to_string(row.line) + " - " + row.message);
    }
}

// A script saved in UTF-8 has two bytes for each Cyrillic letter: its patterns are told to be
// in the wrong encoding, not of the wrong length, and not taken at the right length either.
// The same letters in windows-1251 read, even where a pair of them happens to be valid UTF-8.
TEST(ScriptParse, AUtf8PatternIsToldByItsEncoding)
{
    const auto times = [](int n, const std::string& piece) {
        std::string out;
        for (int i = 0; i < n; ++i)
            out += piece;
        return out;
    };
    const std::string utf8 = times(32, "\xD0\x96");     // Ж in UTF-8
    const std::string cp1251 = times(32, "\xC6");       // Ж in windows-1251
    const std::string utf8Half = times(16, "\xD0\x96"); // 16 letters: 32 bytes
    // "Рё" in windows-1251 is "и" in UTF-8.
    const std::string pair = "\xD0\xB8" + std::string(30, '?');
    const std::string bom = "\xEF\xBB\xBF";
    const std::string utf8Comment = "\n// \xD0\x9B\xD0\xB8\xD1\x84\xD1\x82"; // "Лифт" in UTF-8
    const std::string cp1251Comment = "\n// \xCB\xE8\xF4\xF2";               // "Лифт" in windows-1251
    const std::string wrongEncoding =
        "шаблон ответа записан в UTF-8, а файл сценария должен быть в кодировке windows-1251";
    const std::string wrongLength = "шаблон ответа должен быть длиной 32 символа";
    struct Row {
        const char* name;
        std::string pattern;
        std::string error;     // empty: it reads
        std::string read;      // the pattern as read
        std::string head = {}; // in front of the script
        std::string tail = {}; // after it
    };
    const Row rows[] = {
        {"32 letters in windows-1251", cp1251, "", cp1251},
        {"32 letters in windows-1251 to the output", cp1251 + ">", "", cp1251},
        {"32 letters in UTF-8", utf8, wrongEncoding, ""},
        {"32 letters in UTF-8 to the output", utf8 + ">", wrongEncoding, ""},
        {"a few letters in UTF-8", "\xD0\x9B\xD0\xB8\xD1\x84\xD1\x82 1" + std::string(26, '?'), wrongEncoding, ""},
        {"16 letters in UTF-8 are 32 bytes", utf8Half, wrongEncoding, ""},
        {"16 letters in UTF-8 to the output", utf8Half + ">", wrongEncoding, ""},
        {"one letter in UTF-8 after the byte-order mark", pair, wrongEncoding, "", bom},
        {"one letter in a file with UTF-8 letters elsewhere", pair, wrongEncoding, "", "", utf8Comment},
        // A lone pair is windows-1251 as written: too little to call the file UTF-8.
        {"a windows-1251 pair that is valid UTF-8", pair, "", pair},
        {"the pair in a file with windows-1251 letters elsewhere", pair, "", pair, "", cp1251Comment},
        {"32 letters in windows-1251 beside UTF-8 letters", cp1251, "", cp1251, "", utf8Comment},
        // Bytes that are no UTF-8 are the length's fault as before.
        {"31 letters in windows-1251", cp1251.substr(1), wrongLength, ""},
        {"a lone UTF-8 lead byte", std::string(33, '?') + "\xD0", wrongLength, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const ParseResult r = ParseScriptText("utf.scr", row.head + "1;5{\n{" + row.pattern + "}}" + row.tail);
        EXPECT_EQ(r.ok, row.error.empty());
        EXPECT_EQ(r.error, row.error.empty() ? std::string() : "utf.scr,cтрока 2 - " + row.error);
        if (r.ok) {
            EXPECT_EQ(r.steps.at(0).answers.at(0).pattern, row.read);
        }
    }
}

TEST(ScriptParse, NestedAnswersAreBounded)
{
    std::string text;
    for (int i = 0; i < 100; ++i)
        text += "1;1{{" + kAny + ";";
    const ParseResult r = ParseScriptText("deep.scr", text);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "deep.scr,cтрока 1 - Уровень вложенности продсценириев не можен превышать 64");
}

TEST_F(ScriptFiles, IncludesAreFlattenedInPlace)
{
    Write("b.scr", "2;1{{" + kAny + "}}\r\n3;1{{" + kAny + "}}");
    Write("a.scr", "1;1{{" + kAny + "}}\n { b.scr } \n4;1{{" + kAny + "}}");
    const ParseResult r = ParseScriptFile("a.scr");
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.steps.size(), 4u);
    EXPECT_EQ(r.steps[0].keys + r.steps[1].keys + r.steps[2].keys + r.steps[3].keys, "1234");
}

// The run keeps an output from removing the script: the parser names every file it read, and
// an output that is one of them (by device and inode, links followed) is found among them.
TEST_F(ScriptFiles, OutputThatIsTheScriptOrAnInclude)
{
    Write("b.scr",
          "\xEF\xBB\xBF"
          "2;1{{" +
              kAny + "}}");
    Write("a.scr", "1;1{{" + kAny + "}}\n{b.scr}\n");
    Write("other.out", "old");
    fs::create_symlink("a.scr", "link.out");
    fs::create_hard_link("b.scr", "hard.out");
    ASSERT_EQ(::mkfifo("pipe.out", 0644), 0);
    const ParseResult r = ParseScriptFile("a.scr");
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.files.size(), 2u);
    EXPECT_EQ(r.files[0].name, "a.scr");
    EXPECT_EQ(r.files[1].name, "b.scr");
    struct Row {
        const char* name;
        std::string output;
        const char* script; // the file found, or null
    };
    const Row rows[] = {
        {"the script", "a.scr", "a.scr"},
        {"another spelling", "./sub/../a.scr", "a.scr"},
        {"an include", "b.scr", "b.scr"},
        {"a link to the script", "link.out", "a.scr"},
        {"a hard link to the include", "hard.out", "b.scr"},
        {"another file", "other.out", nullptr},
        {"a named pipe", "pipe.out", nullptr},
        {"nothing there", "new.out", nullptr},
    };
    fs::create_directory("sub");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const ScriptFile* found = OutputAmongScripts(row.output, r.files);
        if (row.script == nullptr) {
            EXPECT_EQ(found, nullptr);
        } else {
            ASSERT_NE(found, nullptr);
            EXPECT_EQ(found->name, row.script);
        }
    }
    // A script that failed still names the files read up to the error.
    Write("c.scr", "{b.scr}\n1;0{{" + kAny + "}}");
    const ParseResult failed = ParseScriptFile("c.scr");
    EXPECT_FALSE(failed.ok);
    ASSERT_EQ(failed.files.size(), 2u);
    EXPECT_NE(OutputAmongScripts("hard.out", failed.files), nullptr);
}

TEST_F(ScriptFiles, ErrorInAnIncludedFileGetsBothPrefixes)
{
    Write("B.scr", "\n\n\n\n\n\n1;0{{" + kAny + "}}");
    Write("A.scr", "\n\n{B.scr}");
    const ParseResult r = ParseScriptFile("A.scr");
    EXPECT_EQ(r.error, "A.scr,cтрока 3 - B.scr,cтрока 7 - время ожидания должны быть от 1 до 100 сек");
}

TEST_F(ScriptFiles, SelfIncludeStopsAtTheFifthLevel)
{
    Write("self.scr", "{self.scr}");
    const ParseResult r = ParseScriptFile("self.scr");
    EXPECT_FALSE(r.ok);
    // Every level has the same file name, so the innermost prefix is the only one.
    EXPECT_EQ(r.error, "self.scr,cтрока 1 - Уровень вложенности продсценириев не можен превышать 4");
}

TEST_F(ScriptFiles, MainScriptThatCannotBeOpened)
{
    const ParseResult r = ParseScriptFile("none.scr");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "Не удалось открыть файл сценария none.scr");
}

TEST_F(ScriptFiles, OnlyRegularFilesAreScripts)
{
    struct Row {
        const char* name;
        std::string file; // given with -i; "main.scr" includes "sub"
        std::function<void()> make;
        std::string error;
    };
    const std::string step = "1;1{{" + kAny + "}}\n";
    const Row rows[] = {
        {"folder", "sub", [] { fs::create_directory("sub"); }, "Не удалось открыть файл сценария sub"},
        {"current folder", ".", [] {}, "Не удалось открыть файл сценария ."},
        {"named pipe", "sub", [] { ASSERT_EQ(::mkfifo("sub", 0644), 0); }, "Не удалось открыть файл сценария sub"},
        {"include of a folder", "main.scr", [] { fs::create_directory("sub"); },
         "main.scr,cтрока 2 - Не удалось открыть файл сценария sub"},
        {"include of a named pipe", "main.scr", [] { ASSERT_EQ(::mkfifo("sub", 0644), 0); },
         "main.scr,cтрока 2 - Не удалось открыть файл сценария sub"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove_all("sub");
        Write("main.scr", step + "{sub}\n" + step);
        row.make();
        // A named pipe without a writer must not hold the parser.
        const ParseResult r = ParseScriptFile(row.file);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error, row.error);
        EXPECT_TRUE(fs::exists(fs::symlink_status(row.file == "." ? "." : "sub")));
    }
}

TEST_F(ScriptFiles, OutputLinesAreAppendedWithCrLf)
{
    const std::string first(32, 'a');
    const std::string second = "at CUDE CUDE    01>1110   000001";
    const auto content = [] {
        std::ifstream in("x.out", std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    Write("x.out", "old\r\n");
    CRunOutput output;
    ASSERT_EQ(output.Begin("x.out", {}), 0);
    ASSERT_TRUE(output.AppendLine(first));
    ASSERT_TRUE(output.AppendLine(second));
    EXPECT_EQ(content(), "old\r\n") << "the old output until the run ends";
    ASSERT_EQ(output.Finish(), 0);
    EXPECT_EQ(content(), first + "\r\n" + second + "\r\n");
    ASSERT_EQ(output.Begin("x.out", {}), 0);
    ASSERT_EQ(output.Finish(), 0);
    EXPECT_EQ(fs::file_size("x.out"), 0u) << "a run without lines leaves an empty output";
    EXPECT_EQ(output.Begin("no/such/folder/x.out", {}), ENOENT);
    EXPECT_FALSE(output.AppendLine(first));
    // A named pipe is no output file, and is said to be none.
    ASSERT_EQ(::mkfifo("pipe.out", 0644), 0);
    EXPECT_EQ(output.Begin("pipe.out", {}), FILE_E_NOT_REGULAR);
    EXPECT_EQ(fs::symlink_status("pipe.out").type(), fs::file_type::fifo);
}

// A run checks its output before it sends anything; its lines replace the old output at the end.
TEST_F(ScriptFiles, OutputOfEveryKindIsCheckedFirstAndKeepsWhatIsAroundIt)
{
    using platform::testing::TargetKind;
    const std::string line(32, 'a');
    const platform::testing::ScopedTempDir baseTemp("scenara_output_");
    const fs::path base = baseTemp.Path();
    // Another user's file stays that user's; on a full file system the emptied file's room
    // takes the line.
    for (const auto& [kind, name] : platform::testing::kTargetKinds) {
        SCOPED_TRACE(name);
        const struct {
            TargetKind kind;
            int check;
        } row{kind, platform::testing::RefusalOf(kind)};
        const platform::testing::TargetOfKind target(row.kind, base, "Test.Out", "old\r\n");
        if (!target.Available())
            continue;
        const int mode = target.Mode();
        const uid_t owner = target.Owner();
        const int check = CheckOutput(target.Name(), {});
        EXPECT_EQ(check, row.check) << platform::ErrorText(check);
        CRunOutput output;
        const int begun = output.Begin(target.Name(), {});
        EXPECT_EQ(begun, check) << platform::ErrorText(begun);
        if (check == 0) {
            // A full file system takes no line, and the old output stays.
            const bool full = row.kind == TargetKind::FullFileSystem;
            EXPECT_EQ(output.AppendLine(line), !full);
            if (!full) {
                EXPECT_EQ(output.Finish(), 0);
            }
            EXPECT_EQ(target.Content(), full ? "old\r\n" : line + "\r\n");
            if (row.kind != TargetKind::Missing) {
                EXPECT_EQ(target.Mode(), mode);
                EXPECT_EQ(target.Owner(), owner);
            }
        } else if (target.Content()) {
            EXPECT_EQ(*target.Content(), "old\r\n");
        }
        EXPECT_EQ(target.Others(), target.OthersBefore());
    }
}

// The files a script names stay inputs of the run, also where the parse never reached them.
TEST_F(ScriptFiles, IncludesAfterAFailingLineAreInputsToo)
{
    Write("e.scr", "1;0{{" + kAny + "}}\n{B.scr}\n");
    Write("B.scr", "// a comment\n{C.scr}\n");
    Write("C.scr", "1;1{{" + kAny + "}}\n");
    const ParseResult r = ParseScriptFile("e.scr");
    ASSERT_FALSE(r.ok);
    EXPECT_EQ(r.error.rfind("e.scr,cтрока 1 - ", 0), 0u) << r.error;
    for (const char* name : {"e.scr", "B.scr", "C.scr"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(CheckOutput(name, r.files), FILE_E_JOB_INPUT);
        const ScriptFile* same = OutputAmongScripts(name, r.files);
        ASSERT_NE(same, nullptr);
        EXPECT_EQ(same->name, name);
    }
    EXPECT_EQ(CheckOutput("D.scr", r.files), 0);
    // A script given as text names its includes as well.
    const ParseResult text = ParseScriptText("t.scr", "1;0{{" + kAny + "}}\n{B.scr}\n");
    ASSERT_FALSE(text.ok);
    EXPECT_EQ(CheckOutput("C.scr", text.files), FILE_E_JOB_INPUT);
}

TEST(ScriptMatch, FirstMatchingAnswerWins)
{
    std::vector<ScriptAnswer> answers(3);
    answers[0].pattern = Pattern("ZZ");
    answers[1].pattern = Pattern("at");
    answers[2].pattern = kAny;
    const std::string display = "at CUDE CUDE    00 1110   123456";
    EXPECT_EQ(MatchAnswer(answers, display), 1);
    EXPECT_EQ(MatchAnswer(answers, "AT CUDE CUDE    00 1110   123456"), 2); // case counts
    answers.pop_back();
    EXPECT_EQ(MatchAnswer(answers, std::string(32, ' ')), -1);
}

} // namespace
} // namespace scenara

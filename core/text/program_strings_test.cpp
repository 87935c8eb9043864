#include "core/text/program_strings.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

class CMapModule final : public CStringModule {
public:
    explicit CMapModule(std::map<int, std::string> rows) : m_Rows(std::move(rows)) { }
    std::optional<std::string_view> FindString(int id) const override
    {
        ++m_Lookups;
        const auto it = m_Rows.find(id);
        if (it == m_Rows.end()) {
            return std::nullopt;
        }
        return std::string_view(it->second);
    }
    mutable int m_Lookups = 0;

private:
    std::map<int, std::string> m_Rows;
};

constexpr StringRow kProgramRows[] = {{3101, "own 3101"}, {3102, "own 3102"}, {3103, ""}};

TEST(LoadResourceString, MissingIdGivesSAndTheDecimalId)
{
    CProgramStrings strings;
    EXPECT_EQ(LoadResourceString(strings, 12345), "S12345");
    EXPECT_EQ(LoadResourceString(strings, 0), "S0");
    EXPECT_EQ(LoadResourceString(strings, -7), "S-7");
}

TEST(LoadResourceString, ReadsTheOwnTablesUntilALibraryIsSet)
{
    CProgramStrings strings;
    ASSERT_TRUE(strings.AddOwnTable(kProgramRows));
    EXPECT_EQ(LoadResourceString(strings, 3101), "own 3101");
    EXPECT_EQ(LoadResourceString(strings, 3103), "S3103"); // an empty row is missing
    EXPECT_EQ(LoadResourceString(strings, 41000), "ЛБ НОРК");
}

TEST(LoadResourceString, ReadsOnlyTheLibraryOnceItIsSet)
{
    CProgramStrings strings;
    ASSERT_TRUE(strings.AddOwnTable(kProgramRows));
    strings.SetResourceLibrary(std::make_shared<CMapModule>(std::map<int, std::string>{{3101, "lib 3101"}}));
    EXPECT_EQ(LoadResourceString(strings, 3101), "lib 3101");
    // The library is the resource module: rows it lacks are missing even though the
    // program has them.
    EXPECT_EQ(LoadResourceString(strings, 3102), "S3102");
    EXPECT_EQ(LoadResourceString(strings, 41000), "S41000");
    // The application's own loader searches further.
    EXPECT_EQ(strings.FindAnywhere(3102), "own 3102");
    EXPECT_EQ(strings.FindAnywhere(3101), "lib 3101");

    strings.SetResourceLibrary(nullptr);
    EXPECT_EQ(LoadResourceString(strings, 3101), "own 3101");
}

TEST(LoadResourceString, CutsTextsAfter1023Characters)
{
    std::string longText;
    for (int i = 0; i < 1100; ++i) {
        longText += "ж"; // two bytes each: the cut must fall between characters
    }
    CProgramStrings strings;
    strings.SetResourceLibrary(std::make_shared<CMapModule>(std::map<int, std::string>{{1, longText}}));
    const std::string text = LoadResourceString(strings, 1);
    EXPECT_EQ(text.size(), 1023u * 2);
    EXPECT_EQ(text, longText.substr(0, 1023 * 2));
}

TEST(TruncateUtf8, KeepsShortTextsAndWholeSequences)
{
    EXPECT_EQ(TruncateUtf8("abc", 3), "abc");
    EXPECT_EQ(TruncateUtf8("abcd", 3), "abc");
    EXPECT_EQ(TruncateUtf8("аб€x", 3), "аб€");
    EXPECT_EQ(TruncateUtf8("", 0), "");
}

TEST(CProgramStrings, RefusesTablesOutOfOrderOrRepeatingAnId)
{
    CProgramStrings strings;
    constexpr StringRow unordered[] = {{2, "b"}, {1, "a"}};
    constexpr StringRow repeated[] = {{5, "a"}, {5, "b"}};
    constexpr StringRow sharedId[] = {{41000, "again"}};
    EXPECT_FALSE(strings.AddOwnTable(unordered));
    EXPECT_FALSE(strings.AddOwnTable(repeated));
    EXPECT_FALSE(strings.AddOwnTable(sharedId));
    EXPECT_TRUE(strings.AddOwnTable(kProgramRows));
    EXPECT_TRUE(strings.AddOwnTable(kProgramRows)); // the same table twice is one table
    EXPECT_EQ(LoadResourceString(strings, 1), "S1");
    EXPECT_EQ(LoadResourceString(strings, 41000), "ЛБ НОРК");
}

} // namespace

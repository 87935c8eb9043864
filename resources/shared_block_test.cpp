// The string tables as the programs carry them against the files they come from, and the
// built resource library against both.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/program_strings.h"
#include "core/resource_library.h"
#include "core/shared_strings.h"
#include "core/string_table_text.h"
#include "resources/sollix_strings.h"

namespace fs = std::filesystem;

namespace {

StringTableText ReadTable(const std::string& name)
{
    std::ifstream in(fs::path(ZORV_STRINGS_DIR) / name, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return ParseStringTableText(content.str());
}

ProductVersion BuiltVersion()
{
    ProductVersion v;
    std::istringstream text(ZORV_RESOURCE_VERSION_TEXT);
    char dot = 0;
    int a = 0, b = 0, c = 0, d = 0;
    text >> a >> dot >> b >> dot >> c >> dot >> d;
    v.major = static_cast<std::uint16_t>(a);
    v.minor = static_cast<std::uint16_t>(b);
    v.build = static_cast<std::uint16_t>(c);
    v.revision = static_cast<std::uint16_t>(d);
    return v;
}

ResourceCheckResult LoadBuiltLibrary()
{
    ResourceLibrarySearch search;
    search.fileName = fs::path(ZORV_TAVRIX_LIBRARY).filename();
    search.displayName = "Tavrix.dll";
    search.folders = {fs::path(ZORV_TAVRIX_LIBRARY).parent_path()};
    search.systemSearch = false;
    return CheckResourceLibrary(search, BuiltVersion());
}

void ExpectSameRows(std::span<const StringRow> compiled, const StringTableText& file)
{
    ASSERT_TRUE(file.Ok()) << file.errorLine << ": " << file.error;
    ASSERT_EQ(compiled.size(), file.rows.size());
    for (std::size_t i = 0; i < compiled.size(); ++i) {
        SCOPED_TRACE(file.rows[i].id);
        EXPECT_EQ(compiled[i].id, file.rows[i].id);
        EXPECT_EQ(compiled[i].text, file.rows[i].text);
    }
}

TEST(SharedBlock, ProgramCopyEqualsTheDataFileRowForRow)
{
    const StringTableText file = ReadTable("shared.txt");
    EXPECT_EQ(file.rows.size(), 227u);
    ExpectSameRows(SharedStrings(), file);
}

TEST(SharedBlock, SollixCopyEqualsItsDataFile)
{
    ExpectSameRows(SollixStrings(), ReadTable("sollix.txt"));
}

TEST(SharedBlock, ResourceLibraryServesEveryRowOfEveryTable)
{
    const ResourceCheckResult result = LoadBuiltLibrary();
    ASSERT_EQ(result.outcome, ResourceCheckOutcome::Loaded) << result.detail;
    EXPECT_EQ(result.version, BuiltVersion());
    for (const char* name : {"shared.txt", "sollix.txt"}) {
        SCOPED_TRACE(name);
        const StringTableText file = ReadTable(name);
        ASSERT_TRUE(file.Ok());
        for (const StringTableTextRow& row : file.rows) {
            SCOPED_TRACE(row.id);
            const auto text = result.library->FindString(row.id);
            ASSERT_TRUE(text.has_value());
            EXPECT_EQ(*text, row.text);
        }
    }
    EXPECT_FALSE(result.library->FindString(40999).has_value());
    EXPECT_FALSE(result.library->FindString(0).has_value());
    EXPECT_FALSE(result.library->FindString(-1).has_value());
}

TEST(SharedBlock, WithTheLibraryLoadedTheLoaderGivesTheSameTexts)
{
    ResourceCheckResult result = LoadBuiltLibrary();
    ASSERT_EQ(result.outcome, ResourceCheckOutcome::Loaded) << result.detail;
    CProgramStrings own;
    CProgramStrings loaded;
    ASSERT_TRUE(own.AddOwnTable(SollixStrings()));
    ASSERT_TRUE(loaded.AddOwnTable(SollixStrings()));
    loaded.SetResourceLibrary(result.library);
    for (int id = 41000; id <= 41226; ++id) {
        EXPECT_EQ(LoadResourceString(loaded, id), LoadResourceString(own, id)) << id;
    }
    for (const StringRow& row : SollixStrings()) {
        EXPECT_EQ(LoadResourceString(loaded, row.id), row.text);
    }
}

}  // namespace

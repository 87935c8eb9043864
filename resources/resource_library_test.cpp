// The resource library check against libraries built for it: one per version of interest
// and one per way a library can fail, each alone in a folder as libTavrix.so.

#include "core/text/resource_library.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "core/text/program_strings.h"
#include "platform/testsupport/test_dir.h"

namespace fs = std::filesystem;

namespace {

fs::path TestLibraries(const std::string& folder) { return fs::path(ZORV_TEST_LIBRARIES) / folder; }

ResourceLibrarySearch SearchIn(std::vector<fs::path> folders)
{
    ResourceLibrarySearch search;
    search.fileName = "libTavrix.so";
    search.displayName = "Tavrix.dll";
    search.folders = std::move(folders);
    search.systemSearch = false;
    return search;
}

struct CheckCase {
    const char* name;
    const char* folder;
    ProductVersion own;
    ResourceCheckOutcome outcome;
    const char* box;
};

const CheckCase kChecks[] = {
    {"older build and revision load", "v2_3_0_0", {2, 3, 9, 9}, ResourceCheckOutcome::Loaded, ""},
    {"older minor is refused", "v2_2_9_9", {2, 3, 9, 9}, ResourceCheckOutcome::TooOld, "Version of Tavrix.dll is bad"},
    {"newer major loads", "v3_0_0_0", {2, 3, 9, 9}, ResourceCheckOutcome::Loaded, ""},
    {"newer build loads", "v2_3_9_9", {2, 3, 0, 0}, ResourceCheckOutcome::Loaded, ""},
    {"newer program refuses", "v3_0_0_0", {3, 1, 0, 0}, ResourceCheckOutcome::TooOld, "Version of Tavrix.dll is bad"},
    {"no version is silent", "noversion", {1, 0, 0, 0}, ResourceCheckOutcome::NoVersion, ""},
    {"unreadable version data", "badversion", {1, 0, 0, 0}, ResourceCheckOutcome::BadVersion, "VerQueryValue 61"},
    {"no strings cannot be loaded", "nostrings", {1, 0, 0, 0}, ResourceCheckOutcome::LoadFailed, "LoadLibrary 8"},
    {"empty folder is silent", "none", {1, 0, 0, 0}, ResourceCheckOutcome::Absent, ""},
};

TEST(ResourceLibraryCheck, VersionsAndFailures)
{
    for (const CheckCase& c : kChecks) {
        SCOPED_TRACE(c.name);
        const ResourceCheckResult result = CheckResourceLibrary(SearchIn({TestLibraries(c.folder)}), c.own);
        EXPECT_EQ(result.outcome, c.outcome) << result.detail;
        EXPECT_EQ(result.boxText, c.box);
        EXPECT_EQ(result.library != nullptr, c.outcome == ResourceCheckOutcome::Loaded);
    }
}

TEST(ResourceLibraryCheck, LoadedLibraryServesItsOwnRows)
{
    const ResourceCheckResult result = CheckResourceLibrary(SearchIn({TestLibraries("v3_0_0_0")}), {2, 3, 9, 9});
    ASSERT_EQ(result.outcome, ResourceCheckOutcome::Loaded);
    EXPECT_EQ(result.version, (ProductVersion{3, 0, 0, 0}));
    EXPECT_EQ(result.path, TestLibraries("v3_0_0_0") / "libTavrix.so");

    CProgramStrings strings;
    strings.SetResourceLibrary(result.library);
    EXPECT_EQ(LoadResourceString(strings, 41000), "ЛБ НОРК (библиотека)");
    EXPECT_EQ(LoadResourceString(strings, 41001), "S41001"); // the library lacks it
}

TEST(ResourceLibraryCheck, TheFirstFolderHoldingTheFileDecides)
{
    const platform::testing::ScopedTempDir emptyTemp("zorv_empty_");
    const fs::path empty = emptyTemp.Path();
    const ResourceCheckResult result =
        CheckResourceLibrary(SearchIn({empty, TestLibraries("v2_2_9_9"), TestLibraries("v3_0_0_0")}), {2, 3, 0, 0});
    EXPECT_EQ(result.outcome, ResourceCheckOutcome::TooOld);
    EXPECT_EQ(result.path, TestLibraries("v2_2_9_9") / "libTavrix.so");
}

TEST(ResourceLibraryCheck, AFileThatIsNoLibraryCannotBeRead)
{
    const platform::testing::ScopedTempDir folderTemp("zorv_garbage_");
    const fs::path folder = folderTemp.Path();
    std::ofstream(folder / "libTavrix.so") << "not a library";
    const ResourceCheckResult result = CheckResourceLibrary(SearchIn({folder}), {1, 0, 0, 0});
    EXPECT_EQ(result.outcome, ResourceCheckOutcome::Unreadable);
    EXPECT_EQ(result.boxText, "GetFileVersionInfo 8");
    EXPECT_FALSE(result.detail.empty());
}

TEST(ResourceLibraryCheck, WithoutTheSystemSearchNothingFoundIsAbsent)
{
    const ResourceCheckResult result = CheckResourceLibrary(SearchIn({}), {1, 0, 0, 0});
    EXPECT_EQ(result.outcome, ResourceCheckOutcome::Absent);
    EXPECT_TRUE(result.boxText.empty());
}

TEST(ResourceLibraryCheck, SystemSearchByBareNameMissesSilently)
{
    ResourceLibrarySearch search = SearchIn({});
    search.fileName = "libZorvNoSuchResources.so";
    search.systemSearch = true;
    const ResourceCheckResult result = CheckResourceLibrary(search, {1, 0, 0, 0});
    EXPECT_EQ(result.outcome, ResourceCheckOutcome::Absent);
    EXPECT_TRUE(result.boxText.empty());
}

TEST(LibrarySearchFolders, ProgramFolderFirstThenTheLibraryPath)
{
    EXPECT_EQ(LibrarySearchFolders("/opt/zorv", "/a::/b:"), (std::vector<fs::path>{"/opt/zorv", "/a", "/b"}));
    EXPECT_EQ(LibrarySearchFolders("/opt/zorv", nullptr), (std::vector<fs::path>{"/opt/zorv"}));
    EXPECT_EQ(LibrarySearchFolders("", "/x"), (std::vector<fs::path>{"/x"}));
}

} // namespace

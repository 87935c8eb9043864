// The string tables as the programs carry them against the files they come from, and the
// built resource library against both.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/nvram/nvram_strings.h"
#include "core/text/program_strings.h"
#include "core/text/resource_library.h"
#include "core/text/shared_strings.h"
#include "core/text/string_table_text.h"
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

TEST(SharedBlock, SollixCopyEqualsItsDataFile) { ExpectSameRows(SollixStrings(), ReadTable("sollix.txt")); }

TEST(SharedBlock, NvramRoomCopyEqualsItsDataFile) { ExpectSameRows(nvram::NvramStrings(), ReadTable("nvram.txt")); }

// Sollix's texts as the users see them: every blank, typo and missing bracket is the real one.
// Its own rows are in sollix.txt; the NVRAM texts, which Kvintor shows too, in nvram.txt.
struct SollixTextRow {
    const char* name;
    int id;
    const char* text;
    const char* file = "nvram.txt";
};

constexpr SollixTextRow kSollixTexts[] = {
    {"about item", 3101, "&О Sollix...", "sollix.txt"},
    {"no slot switch, no closing bracket", 3102, "Не указан ключ -s<номер_слота_ЛБ", "sollix.txt"},
    {"tip save lift unit", 3103, "Сохранение NVRAM из лифтового блока в двоичный файл"},
    {"tip load lift unit", 3104, "Загрузка NVRAM в лифтовой блок из двоичного файла"},
    {"tip save link controller", 3105, "Сохранение NVRAM из ВЕЛН+ в двоичный файл"},
    {"tip load link controller", 3106, "Загрузка NVRAM в ВЕЛН+ из двоичного файла"},
    {"step detect", 3107, "Определение параметров..."},
    {"step save", 3108, "Выгрузка..."},
    {"step load", 3109, "Загрузка..."},
    {"progress save", 3110, "Выгрузка %d/%d"},
    {"progress load", 3111, "Загрузка %d/%d"},
    {"progress state byte", 3112, "Загрузка 17"},
    {"no NVRAM support", 3113, "Устройство не поддерживает чтение/запись NVRAM или не отвечает"},
    {"no word answer", 3115, "Нет ответа на запрос слова %d"},
    {"no byte answer", 3116, "Нет ответа на запись байта %d"},
    {"not a link controller", 3117, "Устройство не отвечает или не ВЕЛН+"},
    {"open error, trailing blank", 3118, "Ошибка при открытии файла "},
    {"write error, trailing blank", 3119, "Ошибка при выводе в файл "},
    {"size error, trailing blank", 3120, "Ошибка при определении размера файла "},
    {"read error, trailing blank", 3121, "Ошибка при чтении файла "},
    {"log save manager", 3122, "%d - выгрузка NVRAM в файл %s"},
    {"log save lift unit", 3123, "%d:%d:%d:%d - выгрузка NVRAM в файл %s"},
    {"log save link controller", 3124, "%d:%d:%d - выгрузка NVRAM в файл %s"},
    {"log load manager", 3125, "%d - загрузка NVRAM из файла %s"},
    {"log load lift unit", 3126, "%d:%d:%d:%d - загрузка NVRAM из файла %s"},
    {"log load link controller", 3127, "%d:%d:%d - загрузка NVRAM из файла %s"},
    {"ask version, typo kept", 3128, "Версии микропрограмм в файле и в блоке не соответсвуют, все равно загрузить ?"},
    {"ask image inactive", 3129, "Образ NVRAM в файле не активен, все равно загрузить ?"},
    {"ask unit inactive", 3130, "NVRAM блока не активна, все равно выгружать ?"},
    {"save dialog title", 3131, "Выбор файла для сохранения прочитанной NVRAM"},
    {"load dialog title", 3132, "Выбор файла для загрузки NVRAM"},
    {"save button", 3135, "Сохранить NVRAM в файл"},
    {"load button", 3136, "Загрузить NVRAM из файла"},
    {"filter prefix", 3138, "Образы"},
    {"cancel button", 3140, "Отменить"},
};

TEST(SharedBlock, SollixRowsHoldTheProgramsTexts)
{
    for (const SollixTextRow& row : kSollixTexts) {
        SCOPED_TRACE(row.name);
        const StringTableText file = ReadTable(row.file);
        ASSERT_TRUE(file.Ok()) << file.errorLine << ": " << file.error;
        const auto found = std::find_if(file.rows.begin(), file.rows.end(),
                                        [&](const StringTableTextRow& r) { return r.id == row.id; });
        ASSERT_NE(found, file.rows.end()) << row.id;
        EXPECT_EQ(found->text, row.text) << row.id;
    }
}

TEST(SharedBlock, ResourceLibraryServesEveryRowOfEveryTable)
{
    const ResourceCheckResult result = LoadBuiltLibrary();
    ASSERT_EQ(result.outcome, ResourceCheckOutcome::Loaded) << result.detail;
    EXPECT_EQ(result.version, BuiltVersion());
    for (const char* name : {"shared.txt", "nvram.txt", "sollix.txt"}) {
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
    for (CProgramStrings* strings : {&own, &loaded}) {
        // Sollix's own tables: no id in both.
        ASSERT_TRUE(strings->AddOwnTable(SollixStrings()));
        ASSERT_TRUE(strings->AddOwnTable(nvram::NvramStrings()));
    }
    loaded.SetResourceLibrary(result.library);
    for (int id = 41000; id <= 41226; ++id) {
        EXPECT_EQ(LoadResourceString(loaded, id), LoadResourceString(own, id)) << id;
    }
    for (std::span<const StringRow> table : {SollixStrings(), nvram::NvramStrings()}) {
        for (const StringRow& row : table) {
            EXPECT_EQ(LoadResourceString(loaded, row.id), row.text) << row.id;
            EXPECT_EQ(LoadResourceString(own, row.id), row.text) << row.id;
        }
    }
}

} // namespace

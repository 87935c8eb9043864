#include "core/text/shared_strings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/text/program_strings.h"

namespace {

// FNV-1a over "id text\n" of every row: catches any changed, added or lost byte.
std::uint64_t Checksum(std::span<const StringRow> rows)
{
    std::uint64_t hash = 14695981039346656037ull;
    auto add = [&hash](std::string_view bytes) {
        for (unsigned char c : bytes) {
            hash = (hash ^ c) * 1099511628211ull;
        }
    };
    for (const StringRow& row : rows) {
        add(std::to_string(row.id));
        add(" ");
        add(row.text);
        add("\n");
    }
    return hash;
}

TEST(SharedStrings, HoldsOneRowPerIdFrom41000To41226)
{
    const auto rows = SharedStrings();
    ASSERT_EQ(rows.size(), 227u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].id, 41000 + static_cast<int>(i));
    }
}

TEST(SharedStrings, WholeBlockMatchesItsChecksum)
{
    // Computed from resources/strings/shared.txt; the resources tests compare the rows of
    // that file one by one.
    EXPECT_EQ(Checksum(SharedStrings()), 0xcebc8782ec46153full);
}

struct RowCase {
    const char* name;
    int id;
    const char* text;
};

// The first and last row of every range, and rows whose blanks are part of the text.
const RowCase kRows[] = {
    {"first kind name", 41000, "ЛБ НОРК"},
    {"last kind name of the first range", 41073, "ИТ Мирал"},
    {"station name pattern", 41013, "ЛБ Мирал МППЛ (НПО <Вектор>)"},
    {"type 11 without station", 41040, "ЛБ Мирал"},
    {"type 12 without station", 41071, "ЛБ Гарна"},
    {"element pattern", 41074, "%s элемента %s"},
    {"attribute pattern", 41075, "%s параметра %s элемента %s"},
    {"first XML text", 41076, "Ошибка при добавлении"},
    {"XML text read by no code", 41086, "Ошибка get_nextSibling"},
    {"last XML text", 41090, "Ошибка при запросе интерфейса IXMLDOMNode у IXMLDOMDocument"},
    {"ARKEL type 11", 41091, "ЛБ Мирал ARKEL"},
    {"ARKEL type 12", 41092, "ЛБ Гарна ARKEL"},
    {"trailing blank", 41093, "Не завершается "},
    {"last remote-link text", 41097, "Неверная контрольная сумма"},
    {"leading blank", 41098, " - ошибка при подключении к COM порту"},
    {"last COM text", 41103, "Ошибка при чтении из COM порта"},
    {"SodimasQI type 11", 41104, "ЛБ Мирал SodimasQI"},
    {"VEGA type 12", 41109, "ЛБ Гарна VEGA"},
    {"mode 0", 41110, "нормальный режим"},
    {"mode 15", 41125, "больничный режим"},
    {"dispatch room", 41126, "Диспетчерская"},
    {"node kind -1", 41127, "не определен"},
    {"node kind 53", 41150, "ВЕЛН-PSTN,GSM-Lite моноблок"},
    {"first system name", 41151, "АРМ"},
    {"last system name", 41156, "ИРВЕНЬ-5.Х"},
    {"node kind 43", 41157, "Кодек 723.1"},
    {"flag 0", 41158, "Вставлен сервисный ключ"},
    {"station message pattern", 41160, "Сообщение %d:%02X%02X станции управления"},
    {"floors pattern", 41179, " на %d,%d этажах"},
    {"flag 22", 41196, "РЕЗЕРВ1"},
    {"flag 37", 41211, "Переменное напряжение в ЦБ"},
    {"flag 1", 41216, "Рестарт блока"},
    {"TR type 11", 41217, "ЛБ Мирал ТР"},
    {"last row", 41226, "ЛБ Гарна S9"},
};

TEST(SharedStrings, RangeBoundariesAndBlanksAreExact)
{
    CProgramStrings strings;
    for (const RowCase& row : kRows) {
        SCOPED_TRACE(row.name);
        const StringRow* found = FindRow(SharedStrings(), row.id);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->text, row.text);
        EXPECT_EQ(LoadResourceString(strings, row.id), row.text);
    }
}

TEST(SharedStrings, RowsWithoutTextReadAsMissing)
{
    CProgramStrings strings;
    const int empty[] = {41167, 41173, 41174, 41183, 41184, 41189, 41192, 41193, 41194, 41195};
    for (int id : empty) {
        SCOPED_TRACE(id);
        ASSERT_NE(FindRow(SharedStrings(), id), nullptr);
        EXPECT_EQ(LoadResourceString(strings, id), "S" + std::to_string(id));
    }
    int withText = 0;
    for (const StringRow& row : SharedStrings()) {
        withText += row.text.empty() ? 0 : 1;
    }
    EXPECT_EQ(withText, 227 - 10);
}

TEST(SharedStrings, NoIdOutsideTheBlockIsServedByIt)
{
    CProgramStrings strings;
    EXPECT_EQ(LoadResourceString(strings, 40999), "S40999");
    EXPECT_EQ(LoadResourceString(strings, 41227), "S41227");
}

} // namespace

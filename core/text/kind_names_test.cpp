#include "core/text/kind_names.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/text/program_strings.h"
#include "core/text/shared_strings.h"

namespace {

// Serves the shared block and counts every lookup.
class CCountingModule final : public CStringModule {
public:
    std::optional<std::string_view> FindString(int id) const override
    {
        ++m_Lookups;
        if (const StringRow* row = FindRow(SharedStrings(), id)) {
            return row->text;
        }
        return std::nullopt;
    }
    mutable int m_Lookups = 0;
};

// Installs a counting library into the process's strings for one test.
class KindNames : public ::testing::Test {
protected:
    void SetUp() override { CProgramStrings::Instance().SetResourceLibrary(m_Module); }
    void TearDown() override { CProgramStrings::Instance().SetResourceLibrary(nullptr); }
    std::shared_ptr<CCountingModule> m_Module = std::make_shared<CCountingModule>();
};

std::string Shared(int id) { return std::string(FindRow(SharedStrings(), id)->text); }

struct TypeCase {
    const char* name;
    int type;
    int subtype;
    int id; // 0: empty name
};

const TypeCase kTypes[] = {
    {"type 4", 4, 17, 41009},
    {"type 6", 6, 0, 41000},
    {"type 7", 7, -3, 41001},
    {"type 8 subtype 0 is the plain name", 8, 0, 41004},
    {"type 8 subtype 1", 8, 1, 41002},
    {"type 8 subtype 6", 8, 6, 41002},
    {"type 8 subtype 7", 8, 7, 41003},
    {"type 8 subtype 9", 8, 9, 41003},
    {"type 8 subtype 10 is the plain name", 8, 10, 41004},
    {"type 9", 9, 5, 41005},
    {"type 10 subtype 1", 10, 1, 41006},
    {"type 10 subtype 2 is the plain name", 10, 2, 41008},
    {"type 10 subtype 3", 10, 3, 41007},
    {"type 10 subtype 4 is the plain name", 10, 4, 41008},
    {"type 11 subtype 0", 11, 0, 41010},
    {"type 11 subtype 27", 11, 27, 41038},
    {"type 11 subtype 28 out of order", 11, 28, 41106},
    {"type 11 subtype 29 out of order", 11, 29, 41091},
    {"type 11 subtype 30", 11, 30, 41039},
    {"type 11 subtype 31 out of order", 11, 31, 41014},
    {"type 11 subtype 33", 11, 33, 41104},
    {"type 11 subtype 34", 11, 34, 41217},
    {"type 11 subtype 38", 11, 38, 41225},
    {"type 11 subtype 39 has no station", 11, 39, 41040},
    {"type 11 subtype -1 has no station", 11, -1, 41040},
    {"type 12 subtype 0", 12, 0, 41041},
    {"type 12 subtype 31", 12, 31, 41045},
    {"type 12 subtype 38", 12, 38, 41226},
    {"type 12 subtype 39 has no station", 12, 39, 41071},
    {"type 16", 16, 0, 41072},
    {"type 18", 18, 99, 41073},
    {"type 0", 0, 0, 0},
    {"type 5", 5, 1, 0},
    {"type 13", 13, 0, 0},
    {"type 17", 17, 0, 0},
    {"type 19", 19, 0, 0},
    {"negative type", -1, 0, 0},
};

TEST_F(KindNames, LiftUnitKindsByTypeAndSubtype)
{
    for (const TypeCase& c : kTypes) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LiftUnitKindNameId(c.type, c.subtype), c.id);
        EXPECT_EQ(GetLiftUnitKindName(c.type, c.subtype), c.id == 0 ? std::string() : Shared(c.id));
    }
}

TEST_F(KindNames, TypeWithoutNameDoesNotTouchTheStringTable)
{
    EXPECT_EQ(GetLiftUnitKindName(5, 0), "");
    EXPECT_EQ(m_Module->m_Lookups, 0);
    EXPECT_EQ(GetLiftModeName(16), "");
    EXPECT_EQ(GetLiftModeName(-1), "");
    EXPECT_EQ(GetNodeTypeName(42), "42");
    EXPECT_EQ(m_Module->m_Lookups, 0);
    EXPECT_EQ(GetLiftUnitKindName(6, 0), "ЛБ НОРК");
    EXPECT_EQ(m_Module->m_Lookups, 1);
}

TEST_F(KindNames, EveryStationNamesTheSameControllerForBothTypes)
{
    const std::string mir = "ЛБ Мирал ";
    const std::string gar = "ЛБ Гарна ";
    for (int subtype = 0; subtype <= 38; ++subtype) {
        SCOPED_TRACE(subtype);
        const std::string a = GetLiftUnitKindName(11, subtype);
        const std::string b = GetLiftUnitKindName(12, subtype);
        ASSERT_EQ(a.rfind(mir, 0), 0u) << a;
        ASSERT_EQ(b.rfind(gar, 0), 0u) << b;
        EXPECT_EQ(a.substr(mir.size()), b.substr(gar.size()));
    }
}

struct NodeCase {
    const char* name;
    int kind;
    const char* text;
};

const NodeCase kNodes[] = {
    {"unknown", -1, "не определен"},
    {"0", 0, "ЗУРТ"},
    {"6", 6, "ЗУРТ-Lite v7 моноблок"},
    {"32", 32, "ВЕЛН"},
    {"35 out of order", 35, "Сеть"},
    {"36", 36, "ФОРН"},
    {"41", 41, "ВЕЛН+ (2,4GHz)"},
    {"43", 43, "Кодек 723.1"},
    {"50", 50, "ВЕЛН-Eth-Lite моноблок"},
    {"53", 53, "ВЕЛН-PSTN,GSM-Lite моноблок"},
    {"1001", 1001, "ЛДП"},
    {"1002", 1002, "ЦДП"},
    {"7 has no row", 7, "7"},
    {"42 has no row", 42, "42"},
    {"-2 has no row", -2, "-2"},
    {"44 has no row", 44, "44"},
    {"1000 has no row", 1000, "1000"},
};

TEST_F(KindNames, NodeKinds)
{
    for (const NodeCase& c : kNodes) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GetNodeTypeName(c.kind), c.text);
    }
    EXPECT_EQ(NodeTypeNameId(35), 41135);
    EXPECT_EQ(NodeTypeNameId(7), 0);
}

TEST_F(KindNames, LiftModes)
{
    for (int mode = 0; mode < 16; ++mode) {
        SCOPED_TRACE(mode);
        EXPECT_EQ(LiftModeNameId(mode), 41110 + mode);
        EXPECT_EQ(GetLiftModeName(mode), Shared(41110 + mode));
    }
    EXPECT_EQ(GetLiftModeName(0), "нормальный режим");
    EXPECT_EQ(GetLiftModeName(13), "авария");
    EXPECT_EQ(LiftModeNameId(16), 0);
    EXPECT_EQ(LiftModeNameId(-1), 0);
}

TEST(KindNamesWithoutLibrary, NamesComeFromTheOwnTablesAndFallBackToS)
{
    CProgramStrings::Instance().SetResourceLibrary(nullptr);
    EXPECT_EQ(GetNodeTypeName(35), "Сеть");
    // A library without the shared block: the name functions give the loader's "S%d".
    CProgramStrings::Instance().SetResourceLibrary(std::make_shared<CStringTables>());
    EXPECT_EQ(GetNodeTypeName(35), "S41135");
    EXPECT_EQ(GetLiftModeName(1), "S41111");
    EXPECT_EQ(GetLiftUnitKindName(16, 0), "S41072");
    CProgramStrings::Instance().SetResourceLibrary(nullptr);
}

} // namespace

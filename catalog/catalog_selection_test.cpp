// Choice of the dictionary from the lift unit's type and its station subtype.

#include <gtest/gtest.h>

#include <climits>
#include <set>
#include <string>

#include "catalog/station_catalog.h"

namespace {

// Station subtypes under LBT_MIRAL (11) and LBT_GARNA (12).
struct StationRow {
    const char* constant;
    int subtype;
    int key;
};
const StationRow kStations[] = {
    {"ST_LOADER", 0, 0},
    {"ST_MLM_UUL", 1, 5},
    {"ST_MEL_SUL1", 2, 8},
    {"ST_MPPL", 3, 6},
    {"ST_OTIS", 4, 1},
    {"ST_SHULK17", 5, 2},
    {"ST_SHULK32", 6, 3},
    {"ST_UKL_UL", 7, 4},
    {"ST_ARS", 8, 0},
    {"ST_SODIMAS", 9, 7},
    {"ST_LG_DI", 10, 9},
    {"ST_LG_DSS", 11, 10},
    {"ST_ESCALATOR", 12, 0},
    {"ST_AXEL", 13, 11},
    {"ST_ELEX", 14, 12},
    {"ST_SPUL", 15, 13},
    {"ST_THYSSEN", 16, 14},
    {"ST_OLIMP", 17, 15},
    {"ST_DOPPLER", 18, 16},
    {"ST_THYSSEN_LS3", 19, 17},
    {"ST_STEP", 20, 18},
    {"ST_BLT", 21, 20},
    {"ST_THYSSEN_TAC50", 22, 19},
    {"ST_LISA", 23, 21},
    {"ST_SCHINDLER", 24, 22},
    {"ST_PLK", 25, 0},
    {"ST_UELR", 26, 23},
    {"ST_THYSSEN_MCI_CMC", 27, 24},
    {"ST_ORONA", 28, 29},
    {"ST_ARKEL", 29, 27},
    {"ST_BG15", 30, 25},
    {"ST_MPPL2", 31, 26},
    {"ST_VEGA", 32, 0},
    {"ST_SODIMAS_QI", 33, 28},
    {"ST_TR", 34, 0},
    {"ST_DMG", 35, 30},
    {"ST_MIK_EL", 36, 31},
    {"ST_KONE", 37, 32},
    {"ST_S9", 38, 33},
};

// The older units: type, inclusive subtype range, key.
struct KavroRow {
    int type;
    int first;
    int last;
    int key;
};
const KavroRow kKavro[] = {
    {7, INT_MIN, INT_MAX, 1}, // LBT_KAVRO_OTIS, any subtype
    {8, 1, 6, 2},             // LBT_KAVRO_SHULK
    {8, 7, 9, 3},
    {9, 1, 3, 4},  // LBT_KAVRO_UKL
    {10, 1, 1, 5}, // LBT_KAVRO_RSUL
    {10, 3, 3, 6},
};

int ExpectedKey(int type, int subtype)
{
    if (type == 11 || type == 12) {
        for (const StationRow& s : kStations) {
            if (s.subtype == subtype)
                return s.key;
        }
        return 0;
    }
    for (const KavroRow& k : kKavro) {
        if (k.type == type && k.first <= subtype && subtype <= k.last)
            return k.key;
    }
    return 0;
}

TEST(CatalogSelection, EveryUnitTypeAndSubtype)
{
    // The pairs that are easiest to misread, by name.
    struct Named {
        const char* name;
        int type;
        int subtype;
        int key;
    };
    const Named named[] = {
        {"OTIS unit, subtype 0", 7, 0, 1},
        {"OTIS unit, negative subtype", 7, -1, 1},
        {"OTIS unit, subtype 39", 7, 39, 1},
        {"SHULK unit, subtype 0", 8, 0, 0},
        {"SHULK unit, subtype 6", 8, 6, 2},
        {"SHULK unit, subtype 7", 8, 7, 3},
        {"SHULK unit, subtype 10", 8, 10, 0},
        {"UKL unit, subtype 4", 9, 4, 0},
        {"RSUL unit, subtype 2", 10, 2, 0},
        {"RSUL unit, subtype 3", 10, 3, 6},
        {"MIRAL, ST_ARS", 11, 8, 0},
        {"MIRAL, ST_BLT before ST_THYSSEN_TAC50", 11, 21, 20},
        {"MIRAL, ST_THYSSEN_TAC50", 11, 22, 19},
        {"GARNA, ST_ORONA", 12, 28, 29},
        {"GARNA, ST_ARKEL", 12, 29, 27},
        {"GARNA, subtype 39", 12, 39, 0},
        {"GARNA, negative subtype", 12, -1, 0},
        {"MIRAL, lowest int subtype", 11, INT_MIN, 0},
        {"MIRAL, highest int subtype", 11, INT_MAX, 0},
        {"unit type 6", 6, 4, 0},
        {"unit type 13", 13, 4, 0},
        {"negative unit type", -1, 4, 0},
    };
    for (const Named& n : named) {
        SCOPED_TRACE(n.name);
        EXPECT_EQ(StationDictionaryKey(n.type, n.subtype), n.key);
    }

    std::set<int> reached;
    for (int type = -1; type <= 20; ++type) {
        for (int subtype = -1; subtype <= 40; ++subtype) {
            SCOPED_TRACE("type " + std::to_string(type) + " subtype " + std::to_string(subtype));
            const int key = StationDictionaryKey(type, subtype);
            EXPECT_EQ(key, ExpectedKey(type, subtype));
            reached.insert(key);
        }
    }
    // Every dictionary serves some station, and no pair names a key outside the catalogue.
    EXPECT_EQ(reached.size(), static_cast<size_t>(kStationDictionaryCount));
    EXPECT_EQ(*reached.begin(), 0);
    EXPECT_EQ(*reached.rbegin(), kStationDictionaryCount - 1);
}

} // namespace

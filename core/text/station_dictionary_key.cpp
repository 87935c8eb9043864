#include "core/text/station_dictionary_key.h"

#include <climits>
#include <iterator>

namespace {

// Lift-unit kinds that choose a dictionary.
constexpr int LBT_KAVRO_OTIS = 7;
constexpr int LBT_KAVRO_SHULK = 8;
constexpr int LBT_KAVRO_UKL = 9;
constexpr int LBT_KAVRO_RSUL = 10;
constexpr int LBT_MIRAL = 11;
constexpr int LBT_GARNA = 12;

constexpr int kFallbackKey = 0;

struct KavroRule {
    int unitType;
    int firstSubtype;
    int lastSubtype;
    int key;
};

// The older lift units name their station by a subtype range of their own.
constexpr KavroRule kKavroRules[] = {
    {LBT_KAVRO_OTIS, INT_MIN, INT_MAX, 1},
    {LBT_KAVRO_SHULK, 1, 6, 2},
    {LBT_KAVRO_SHULK, 7, 9, 3},
    {LBT_KAVRO_UKL, 1, 3, 4},
    {LBT_KAVRO_RSUL, 1, 1, 5},
    {LBT_KAVRO_RSUL, 3, 3, 6},
};

// Dictionary of each station subtype (StationType) under LBT_MIRAL and LBT_GARNA.
constexpr int kStationKeys[] = {
    0,  // ST_LOADER
    5,  // ST_MLM_UUL
    8,  // ST_MEL_SUL1
    6,  // ST_MPPL
    1,  // ST_OTIS
    2,  // ST_SHULK17
    3,  // ST_SHULK32
    4,  // ST_UKL_UL
    0,  // ST_ARS
    7,  // ST_SODIMAS
    9,  // ST_LG_DI
    10, // ST_LG_DSS
    0,  // ST_ESCALATOR
    11, // ST_AXEL
    12, // ST_ELEX
    13, // ST_SPUL
    14, // ST_THYSSEN
    15, // ST_OLIMP
    16, // ST_DOPPLER
    17, // ST_THYSSEN_LS3
    18, // ST_STEP
    20, // ST_BLT
    19, // ST_THYSSEN_TAC50
    21, // ST_LISA
    22, // ST_SCHINDLER
    0,  // ST_PLK
    23, // ST_UELR
    24, // ST_THYSSEN_MCI_CMC
    29, // ST_ORONA
    27, // ST_ARKEL
    25, // ST_BG15
    26, // ST_MPPL2
    0,  // ST_VEGA
    28, // ST_SODIMAS_QI
    0,  // ST_TR
    30, // ST_DMG
    31, // ST_MIK_EL
    32, // ST_KONE
    33, // ST_S9
};

} // namespace

int StationDictionaryKey(int unitType, int stationSubtype)
{
    if (unitType == LBT_MIRAL || unitType == LBT_GARNA) {
        if (stationSubtype < 0 || stationSubtype >= static_cast<int>(std::size(kStationKeys))) {
            return kFallbackKey;
        }
        return kStationKeys[stationSubtype];
    }
    for (const KavroRule& rule : kKavroRules) {
        if (rule.unitType == unitType && rule.firstSubtype <= stationSubtype && stationSubtype <= rule.lastSubtype) {
            return rule.key;
        }
    }
    return kFallbackKey;
}

#include "core/text/kind_names.h"

#include <climits>
#include <iterator>

#include "core/text/program_strings.h"
#include "core/text/shared_strings.h"

namespace {

constexpr int kAny = INT_MIN;

// Subtype-indexed kind names of the two unit types that name their control station.
// The ids do not follow the subtype order for subtypes 28, 29 and 31-38.
struct StationIds {
    int type11;
    int type12;
};
constexpr StationIds kStationIds[] = {
    {41010, 41041}, //  0 Загрузчик
    {41011, 41042}, //  1 Могилевлифтмаш (УУЛ)
    {41012, 41043}, //  2 МЭЛ (СУЛ1)
    {41013, 41044}, //  3 МППЛ (НПО <Вектор>)
    {41015, 41046}, //  4 ОТИС
    {41016, 41047}, //  5 ШУЛК17
    {41017, 41048}, //  6 ШУЛК32
    {41018, 41049}, //  7 УКЛ/УЛ
    {41019, 41050}, //  8 АРС
    {41020, 41051}, //  9 SODIMAS
    {41021, 41052}, // 10 LG_DI
    {41022, 41053}, // 11 LG_DSS
    {41023, 41054}, // 12 Эскалатор
    {41024, 41055}, // 13 AXEL
    {41025, 41056}, // 14 ELEX
    {41026, 41057}, // 15 СПУЛ
    {41027, 41058}, // 16 THYSSEN
    {41028, 41059}, // 17 ОЛИМП
    {41029, 41060}, // 18 Doppler
    {41030, 41061}, // 19 THYSSEN(LS3)
    {41031, 41062}, // 20 STEP
    {41032, 41063}, // 21 BLT
    {41033, 41064}, // 22 THYSSEN(TAC50)
    {41034, 41065}, // 23 LISA
    {41035, 41066}, // 24 SCHINDLER
    {41036, 41067}, // 25 ПЛК
    {41037, 41068}, // 26 УЭЛР
    {41038, 41069}, // 27 THYSSEN(MCI/CMC)
    {41106, 41107}, // 28 ORONA
    {41091, 41092}, // 29 ARKEL
    {41039, 41070}, // 30 BG15
    {41014, 41045}, // 31 МППЛ2 (НПО <Вектор>)
    {41108, 41109}, // 32 VEGA
    {41104, 41105}, // 33 SodimasQI
    {41217, 41218}, // 34 ТР
    {41219, 41220}, // 35 DMG
    {41221, 41222}, // 36 MIK_EL
    {41223, 41224}, // 37 KONE
    {41225, 41226}, // 38 S9
};

// Kind names of the other unit types; the first row that matches type and subtype range
// gives the id. kAny as the first subtype matches every subtype.
struct KindRule {
    int type;
    int subtypeFirst;
    int subtypeLast;
    int id;
};
constexpr KindRule kKindRules[] = {
    {4, kAny, 0, 41009},  // ЛБ Тезан
    {6, kAny, 0, 41000},  // ЛБ НОРК
    {7, kAny, 0, 41001},  // ЛБ Кавро OTIS
    {8, 1, 6, 41002},     // ЛБ Кавро ШУЛК ПКЛ17 ПКЛ25
    {8, 7, 9, 41003},     // ЛБ Кавро ШУЛК ПКЛ32
    {8, kAny, 0, 41004},  // ЛБ Кавро ШУЛК
    {9, kAny, 0, 41005},  // ЛБ Кавро УКЛ
    {10, 1, 1, 41006},    // ЛБ Кавро РСУЛ Могилевлифтмаш
    {10, 3, 3, 41007},    // ЛБ Кавро РСУЛ МППЛ
    {10, kAny, 0, 41008}, // ЛБ Кавро РСУЛ
    {11, kAny, 0, 41040}, // ЛБ Мирал, for a subtype without a station
    {12, kAny, 0, 41071}, // ЛБ Гарна, for a subtype without a station
    {16, kAny, 0, 41072}, // ИТ
    {18, kAny, 0, 41073}, // ИТ Мирал
};

struct NodeName {
    NodeType kind;
    int id;
};
constexpr NodeName kNodeNames[] = {
    {NodeType::Unknown, 41127},
    {NodeType::Zurt, 41128},
    {NodeType::ZurtNork, 41129},
    {NodeType::Dimr, 41130},
    {NodeType::ZurtPlus, 41131},
    {NodeType::ZurtPro, 41132},
    {NodeType::ZurtLite57, 41133},
    {NodeType::ZurtLite7, 41134},
    {NodeType::Veln, 41136},
    {NodeType::Galt, 41137},
    {NodeType::Gsm, 41138},
    {NodeType::Network, 41135},
    {NodeType::Forn, 41141},
    {NodeType::VelnPlusPstnGsm, 41142},
    {NodeType::VelnPlus433, 41143},
    {NodeType::VelnPlusEthernet, 41144},
    {NodeType::MmiConcentrator, 41145},
    {NodeType::VelnPlus24, 41146},
    {NodeType::Codec7231, 41157},
    {NodeType::VelnEthLite, 41147},
    {NodeType::Veln433Lite, 41148},
    {NodeType::Veln24Lite, 41149},
    {NodeType::VelnPstnGsmLite, 41150},
    {NodeType::Ldp, 41139},
    {NodeType::Cdp, 41140},
};

} // namespace

int LiftUnitKindNameId(int type, int subtype) noexcept
{
    if ((type == 11 || type == 12) && subtype >= 0 && subtype < static_cast<int>(std::size(kStationIds))) {
        const StationIds& ids = kStationIds[subtype];
        return type == 11 ? ids.type11 : ids.type12;
    }
    for (const KindRule& rule : kKindRules) {
        if (rule.type != type) {
            continue;
        }
        if (rule.subtypeFirst == kAny || (subtype >= rule.subtypeFirst && subtype <= rule.subtypeLast)) {
            return rule.id;
        }
    }
    return 0;
}

std::string GetLiftUnitKindName(int type, int subtype)
{
    const int id = LiftUnitKindNameId(type, subtype);
    return id == 0 ? std::string() : LoadResourceString(id);
}

int NodeTypeNameId(int kind) noexcept
{
    for (const NodeName& name : kNodeNames) {
        if (static_cast<int>(name.kind) == kind) {
            return name.id;
        }
    }
    return 0;
}

std::string GetNodeTypeName(int kind)
{
    const int id = NodeTypeNameId(kind);
    return id == 0 ? std::to_string(kind) : LoadResourceString(id);
}

int LiftModeNameId(int mode) noexcept { return mode >= 0 && mode < kLiftModeCount ? kLiftModeNameFirst + mode : 0; }

std::string GetLiftModeName(int mode)
{
    const int id = LiftModeNameId(mode);
    return id == 0 ? std::string() : LoadResourceString(id);
}

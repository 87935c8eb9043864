#pragma once

// Names of lift-unit kinds, node device kinds and lift operating modes, from the shared
// string table.

#include <string>

// String id of a lift unit's kind name by its type and subtype; 0 for a type without a name.
int LiftUnitKindNameId(int type, int subtype) noexcept;
// The kind name (what CDev::GetTypeName gives); empty for a type without a name, which is
// decided without reading the string table.
std::string GetLiftUnitKindName(int type, int subtype);

// Node device kinds (CSlot::m_NodeKind) that have a name. Append only: the values are the
// kinds the node devices report.
enum class NodeType : int {
    Unknown = -1,
    Zurt = 0,
    ZurtNork = 1,
    Dimr = 2,
    ZurtPlus = 3,
    ZurtPro = 4,
    ZurtLite57 = 5, // "ЗУРТ-Lite v5,7 моноблок"
    ZurtLite7 = 6,
    Veln = 32,
    Galt = 33,
    Gsm = 34,
    Network = 35,
    Forn = 36,
    VelnPlusPstnGsm = 37,
    VelnPlus433 = 38,
    VelnPlusEthernet = 39,
    MmiConcentrator = 40,
    VelnPlus24 = 41, // 2.4 GHz
    Codec7231 = 43,
    VelnEthLite = 50,
    Veln433Lite = 51,
    Veln24Lite = 52,
    VelnPstnGsmLite = 53,
    Ldp = 1001,
    Cdp = 1002,
};

// String id of a node kind's name; 0 for a kind without a row.
int NodeTypeNameId(int kind) noexcept;
// The node kind's name; a kind without a row as its decimal number ("7").
std::string GetNodeTypeName(int kind);

// Operating modes 0..15 have names.
inline constexpr int kLiftModeCount = 16;
// String id of a mode's name; 0 outside 0..15.
int LiftModeNameId(int mode) noexcept;
// The mode's name; empty outside 0..15.
std::string GetLiftModeName(int mode);

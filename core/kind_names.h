#pragma once

// Names of lift-unit kinds, node device kinds and lift operating modes, from the shared
// string table.

#include <string>

// String id of a lift unit's kind name by its type and subtype; 0 for a type without a name.
int LiftUnitKindNameId(int type, int subtype) noexcept;
// The kind name (what CDev::GetTypeName gives); empty for a type without a name, which is
// decided without reading the string table.
std::string GetLiftUnitKindName(int type, int subtype);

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

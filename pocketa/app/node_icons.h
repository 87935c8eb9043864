#pragma once

// The node icons of the tree, our own drawings under their icon ids: 133 group (kind 20),
// 130 district (30), 132 building (40), 134 entrance or machine room (50, 60, 61), 131 lift
// unit (70), 139 other unit (80).

#include <QPixmap>

namespace pocketa::app {

inline constexpr int kNodeIconIds[] = {133, 130, 132, 134, 131, 139};

// The icon id of a node kind; 0 for a kind that is not shown.
int NodeIconId(int kind) noexcept;
// The drawing of an icon id (a null pixmap for another id).
QPixmap NodeIconPixmap(int id, int size = 32);

} // namespace pocketa::app

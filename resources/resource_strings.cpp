// The string function of a resource library over its generated table.

#include <algorithm>
#include <type_traits>

#include "core/text/resource_abi.h"
#include "resource_table.h"

extern "C" __attribute__((visibility("default"))) const char* ZorvResourceString(int id)
{
    const std::span<const StringRow> rows = ResourceTable();
    const auto it =
        std::lower_bound(rows.begin(), rows.end(), id, [](const StringRow& row, int key) { return row.id < key; });
    if (it == rows.end() || it->id != id) {
        return nullptr;
    }
    return it->text.data(); // a literal: its zero byte follows
}

static_assert(std::is_same_v<decltype(ZorvResourceString), ZorvResourceStringFunction>);

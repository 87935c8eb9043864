#include "core/text/string_table.h"

#include <algorithm>

bool IsStrictlyOrdered(std::span<const StringRow> rows) noexcept
{
    return std::adjacent_find(rows.begin(), rows.end(),
                              [](const StringRow& a, const StringRow& b) { return a.id >= b.id; }) == rows.end();
}

const StringRow* FindRow(std::span<const StringRow> rows, int id) noexcept
{
    const auto it =
        std::lower_bound(rows.begin(), rows.end(), id, [](const StringRow& row, int key) { return row.id < key; });
    if (it == rows.end() || it->id != id) {
        return nullptr;
    }
    return &*it;
}

bool CStringTables::Add(std::span<const StringRow> rows)
{
    for (const auto& table : m_Tables) {
        if (table.data() == rows.data() && table.size() == rows.size()) {
            return true; // the same table again: nothing to add
        }
    }
    if (!IsStrictlyOrdered(rows)) {
        return false;
    }
    for (const StringRow& row : rows) {
        if (FindString(row.id).has_value()) {
            return false;
        }
    }
    m_Tables.push_back(rows);
    return true;
}

std::optional<std::string_view> CStringTables::FindString(int id) const
{
    for (const auto& table : m_Tables) {
        if (const StringRow* row = FindRow(table, id)) {
            return row->text;
        }
    }
    return std::nullopt;
}

std::size_t CStringTables::RowCount() const noexcept
{
    std::size_t n = 0;
    for (const auto& table : m_Tables) {
        n += table.size();
    }
    return n;
}

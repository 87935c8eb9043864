#pragma once

// Closed lists of values with the names that logs, records and scenario texts use: one table
// per list, read both ways.

#include <cstddef>
#include <string_view>

template <class Value> struct NamedValue {
    Value value;
    const char* name;
};

// The name of `value`; `otherwise` when the table does not list it.
template <class Value, std::size_t N>
constexpr const char* NameOf(const NamedValue<Value> (&table)[N], Value value, const char* otherwise) noexcept
{
    for (const NamedValue<Value>& entry : table)
        if (entry.value == value)
            return entry.name;
    return otherwise;
}

// The value named `name` exactly; false, and `out` unchanged, for a name the table does not list.
template <class Value, std::size_t N>
constexpr bool ValueOf(const NamedValue<Value> (&table)[N], std::string_view name, Value& out) noexcept
{
    for (const NamedValue<Value>& entry : table) {
        if (name == entry.name) {
            out = entry.value;
            return true;
        }
    }
    return false;
}

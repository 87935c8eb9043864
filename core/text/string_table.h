#pragma once

// String tables: rows of (id, UTF-8 text) in id order, and the modules that serve them.

#include <optional>
#include <span>
#include <string_view>
#include <vector>

struct StringRow {
    int id;
    std::string_view text;
};

// A source of strings by id: the tables compiled into the program, or a loaded resource
// library. Implementations are safe to read from several threads at once.
class CStringModule {
public:
    virtual ~CStringModule() = default;
    // The row's text; nullopt when the module has no row with that id.
    virtual std::optional<std::string_view> FindString(int id) const = 0;
};

// True when the ids rise strictly (sorted, no id twice).
bool IsStrictlyOrdered(std::span<const StringRow> rows) noexcept;
// Binary search in a strictly ordered table; nullptr when the id is not there.
const StringRow* FindRow(std::span<const StringRow> rows, int id) noexcept;

// Tables compiled into the program. Tables are added before the first lookup and never
// removed; a table must outlive the module (the generated tables are static data).
class CStringTables final : public CStringModule {
public:
    // False (nothing added) when the table is not strictly ordered or holds an id that an
    // earlier table holds already. Adding the same table again changes nothing.
    bool Add(std::span<const StringRow> rows);
    std::optional<std::string_view> FindString(int id) const override;
    std::size_t RowCount() const noexcept;

private:
    std::vector<std::span<const StringRow>> m_Tables;
};

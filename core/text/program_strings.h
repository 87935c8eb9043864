#pragma once

// The strings of the running program: its own tables (the shared block and the program's
// strings) and, once the shell has checked and loaded it, the resource library.

#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>

#include "core/text/string_table.h"

class CProgramStrings {
public:
    // The own tables start with the shared block.
    CProgramStrings();

    // The process's instance, read by LoadResourceString.
    static CProgramStrings& Instance();

    // Adds one of the program's own tables (start-up). False when it is out of order or
    // repeats an id already held.
    bool AddOwnTable(std::span<const StringRow> rows);
    // The resource library that serves first; null: the own tables serve alone.
    void SetResourceLibrary(std::shared_ptr<const CStringModule> library);

    // From the resource module only: the library when one is set, else the own tables.
    std::optional<std::string> FindInResourceModule(int id) const;
    // From the library when it has the row, else from the own tables.
    std::optional<std::string> FindAnywhere(int id) const;
    // From the own tables only.
    std::optional<std::string> FindOwn(int id) const;

private:
    mutable std::shared_mutex m_Lock;
    CStringTables m_Own;
    std::shared_ptr<const CStringModule> m_Library;
};

// Longest text LoadResourceString gives, in characters (its buffer of 1024 less the end mark).
inline constexpr std::size_t kResourceStringMaxChars = 1023;

// The row's text from the resource module; "S%d" of the id when the row is missing or
// empty. Safe from any thread.
std::string LoadResourceString(int id);
std::string LoadResourceString(const CProgramStrings& strings, int id);

// Cuts UTF-8 text after `max_chars` code points (a cut never splits a sequence).
std::string TruncateUtf8(std::string_view text, std::size_t max_chars);

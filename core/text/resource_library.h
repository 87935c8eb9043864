#pragma once

// Checking and loading a resource library: found the way the system finds a library (the
// program's folder first, then the library path), loaded only when its product version
// (major, minor) is not older than the program's own.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/text/product_version.h"
#include "core/text/resource_abi.h"
#include "core/text/string_table.h"
#include "platform/shared_library.h"

// A loaded resource library serving its strings.
class CResourceLibrary final : public CStringModule {
public:
    CResourceLibrary(platform::SharedLibrary library, ZorvResourceStringFunction* lookup, ProductVersion version);
    std::optional<std::string_view> FindString(int id) const override;
    const ProductVersion& Version() const noexcept { return m_Version; }
    const std::string& Path() const noexcept { return m_Library.Path(); }

private:
    platform::SharedLibrary m_Library;
    ZorvResourceStringFunction* m_Lookup;
    ProductVersion m_Version;
};

enum class ResourceCheckOutcome {
    Loaded,
    Absent,     // no such library anywhere: silent, the own strings serve
    NoVersion,  // a library without a product version: silent, the own strings serve
    Unreadable, // found but not readable as a library: "GetFileVersionInfo %d"
    BadVersion, // its version data cannot be read: "VerQueryValue %d"
    TooOld,     // older than the program: "Version of Tavrix.dll is bad"
    LoadFailed, // cannot serve strings: "LoadLibrary %d"
};

struct ResourceCheckResult {
    ResourceCheckOutcome outcome = ResourceCheckOutcome::Absent;
    std::shared_ptr<const CResourceLibrary> library; // set when Loaded
    std::filesystem::path path;                      // the file found (bare name: the system's search)
    ProductVersion version;                          // the library's, when read
    int code = 0;                                    // system error of the failed step
    std::string boxText;                             // the box to show; empty: none
    std::string detail;                              // the loader's own words, for a log
};

struct ResourceLibrarySearch {
    std::string fileName;                       // "libTavrix.so"
    std::string displayName;                    // "Tavrix.dll": the name the boxes give
    std::vector<std::filesystem::path> folders; // in order: the program's folder, the library path
    bool systemSearch = true;                   // then the system's own search by bare name
};

// The program's folder followed by the folders of a LD_LIBRARY_PATH value (may be null).
std::vector<std::filesystem::path> LibrarySearchFolders(const std::filesystem::path& programFolder,
                                                        const char* libraryPath);

// The whole check; boxText says what to show. Every outcome lets the start-up go on.
ResourceCheckResult CheckResourceLibrary(const ResourceLibrarySearch& search, const ProductVersion& own);

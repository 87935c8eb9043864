#include "core/text/resource_library.h"

#include <cerrno>
#include <cstdio>
#include <string_view>

namespace fs = std::filesystem;

namespace {

// "<step> %d" with the code, as the boxes of the failed steps read.
std::string WithCode(std::string_view step, int code) { return std::string(step) + " " + std::to_string(code); }

// errno of opening the file for reading; ENOEXEC when it opens (then it is no library).
int OpenError(const fs::path& path)
{
    errno = 0;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return errno != 0 ? errno : EACCES;
    }
    std::fclose(file);
    return ENOEXEC;
}

} // namespace

CResourceLibrary::CResourceLibrary(platform::SharedLibrary library, ZorvResourceStringFunction* lookup,
                                   ProductVersion version)
    : m_Library(std::move(library)), m_Lookup(lookup), m_Version(version)
{
}

std::optional<std::string_view> CResourceLibrary::FindString(int id) const
{
    const char* text = m_Lookup(id);
    if (text == nullptr) {
        return std::nullopt;
    }
    return std::string_view(text);
}

std::vector<fs::path> LibrarySearchFolders(const fs::path& programFolder, const char* libraryPath)
{
    std::vector<fs::path> folders;
    if (!programFolder.empty()) {
        folders.push_back(programFolder);
    }
    std::string_view rest = libraryPath != nullptr ? libraryPath : "";
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        const std::string_view item = rest.substr(0, colon);
        if (!item.empty()) { // an empty item means the current folder to the loader; not taken
            folders.emplace_back(item);
        }
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
    return folders;
}

ResourceCheckResult CheckResourceLibrary(const ResourceLibrarySearch& search, const ProductVersion& own)
{
    ResourceCheckResult result;
    platform::SharedLibrary library;

    // Where it is: the first folder that holds the file; else the system's own search.
    bool found = false;
    for (const fs::path& folder : search.folders) {
        std::error_code ec;
        const fs::path candidate = folder / search.fileName;
        if (fs::exists(candidate, ec)) {
            result.path = candidate.is_absolute() ? candidate : fs::absolute(candidate, ec);
            found = true;
            break;
        }
    }
    if (found) {
        if (!library.Open(result.path.string())) {
            result.outcome = ResourceCheckOutcome::Unreadable;
            result.code = OpenError(result.path);
            result.boxText = WithCode("GetFileVersionInfo", result.code);
            result.detail = library.Error();
            return result;
        }
    } else {
        if (!search.systemSearch || !library.Open(search.fileName)) {
            result.outcome = ResourceCheckOutcome::Absent;
            result.detail = library.Error();
            return result;
        }
        result.path = search.fileName;
    }

    // Its version.
    auto* version = library.Function<ZorvResourceVersionFunction>(kResourceVersionSymbol);
    if (version == nullptr) {
        result.outcome = ResourceCheckOutcome::NoVersion;
        result.detail = library.Error();
        return result;
    }
    std::uint16_t numbers[4] = {0, 0, 0, 0};
    if (version(numbers) != 1) {
        result.outcome = ResourceCheckOutcome::BadVersion;
        result.code = ENODATA;
        result.boxText = WithCode("VerQueryValue", result.code);
        return result;
    }
    result.version = {numbers[0], numbers[1], numbers[2], numbers[3]};
    if (!IsResourceVersionAcceptable(result.version, own)) {
        result.outcome = ResourceCheckOutcome::TooOld;
        result.boxText = "Version of " + search.displayName + " is bad";
        return result;
    }

    // Loading it as the resource module: it must serve strings.
    auto* lookup = library.Function<ZorvResourceStringFunction>(kResourceStringSymbol);
    if (lookup == nullptr) {
        result.outcome = ResourceCheckOutcome::LoadFailed;
        result.code = ENOEXEC;
        result.boxText = WithCode("LoadLibrary", result.code);
        result.detail = library.Error();
        return result;
    }
    result.outcome = ResourceCheckOutcome::Loaded;
    result.library = std::make_shared<CResourceLibrary>(std::move(library), lookup, result.version);
    return result;
}

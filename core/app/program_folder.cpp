#include "core/app/program_folder.h"

#include <unistd.h>

#include <cstdlib>
#include <system_error>

namespace fs = std::filesystem;

fs::path ExecutablePath()
{
    std::error_code ec;
    fs::path path = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : path;
}

fs::path ExecutableFolder() { return ExecutablePath().parent_path(); }

fs::path UserDataFolder(const std::string& program, const char* xdgDataHome, const char* home)
{
    fs::path base;
    if (xdgDataHome != nullptr && fs::path(xdgDataHome).is_absolute()) {
        base = xdgDataHome;
    } else if (home != nullptr && fs::path(home).is_absolute()) {
        base = fs::path(home) / ".local" / "share";
    } else {
        return {};
    }
    return base / "ZORV" / program;
}

bool IsWritableFolder(const fs::path& folder)
{
    std::error_code ec;
    return !folder.empty() && fs::is_directory(folder, ec) && ::access(folder.c_str(), W_OK | X_OK) == 0;
}

fs::path ChooseProgramFolder(const fs::path& executableFolder, const std::string& program, const char* xdgDataHome,
                             const char* home)
{
    if (IsWritableFolder(executableFolder)) {
        return executableFolder;
    }
    const fs::path data = UserDataFolder(program, xdgDataHome, home);
    std::error_code ec;
    if (!data.empty()) {
        fs::create_directories(data, ec);
        if (IsWritableFolder(data)) {
            return data;
        }
    }
    return executableFolder;
}

fs::path ProgramFolder(const std::string& program)
{
    return ChooseProgramFolder(ExecutableFolder(), program, std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
}

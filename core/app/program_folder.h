#pragma once

// Where a program finds its resource library and keeps its log and files.

#include <filesystem>
#include <string>

// The running program's file (from /proc/self/exe); empty when the system does not say.
std::filesystem::path ExecutablePath();
// Its folder: where the resource libraries are looked for first.
std::filesystem::path ExecutableFolder();

// The per-user data folder: $XDG_DATA_HOME/ZORV/<program>, or ~/.local/share/ZORV/<program>
// when XDG_DATA_HOME is unset or not absolute (the folder the window system's settings
// give the same program). Empty when neither variable names a folder.
std::filesystem::path UserDataFolder(const std::string& program, const char* xdgDataHome, const char* home);

// True when files can be created in `folder`.
bool IsWritableFolder(const std::filesystem::path& folder);

// The program folder: the executable's folder when it is writable, else the per-user data
// folder (created when missing). The executable's folder also when that fails.
std::filesystem::path ChooseProgramFolder(const std::filesystem::path& executableFolder, const std::string& program,
                                          const char* xdgDataHome, const char* home);
// The same from this process's executable and environment.
std::filesystem::path ProgramFolder(const std::string& program);

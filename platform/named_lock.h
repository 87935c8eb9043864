#pragma once

// A lock by name that other processes see too and that the system frees when its holder
// dies: flock(LOCK_EX | LOCK_NB) on <folder>/<name>.lock. Two NamedLock objects of one
// process exclude each other as well (flock locks belong to the open file, not the process).
// The folder is a private one (platform/private_folder.h): a folder or lock file that another
// user could hold is refused, and Error() says why.

#include <filesystem>
#include <string>

namespace platform {

class NamedLock {
public:
    // `folder` is created when missing (mode 0700) by TryLock.
    NamedLock(std::filesystem::path folder, std::string name);
    ~NamedLock();
    NamedLock(const NamedLock&) = delete;
    NamedLock& operator=(const NamedLock&) = delete;

    // Takes the lock without waiting; false when someone holds it, or when the folder or file
    // cannot be made or is refused (then Error() is not empty).
    bool TryLock();
    const std::string& Error() const noexcept { return m_Error; }
    void Unlock();
    bool IsHeld() const { return m_Fd >= 0; }

    // $XDG_RUNTIME_DIR/<program> when it is set and absolute, else the system's temporary
    // folder + "/<program>-<uid>".
    static std::filesystem::path DefaultFolder(const std::string& program);

private:
    std::filesystem::path m_Folder;
    std::string m_Name;
    std::string m_Error;
    int m_Fd = -1;
};

} // namespace platform

#pragma once

// A lock by name that other processes see too and that the system frees when its holder
// dies: flock(LOCK_EX | LOCK_NB) on <folder>/<name>.lock. Two NamedLock objects of one
// process exclude each other as well (flock locks belong to the open file, not the process).

#include <filesystem>
#include <string>

namespace platform {

class NamedLock {
public:
    // `folder` is created when missing (mode 0700).
    NamedLock(std::filesystem::path folder, std::string name);
    ~NamedLock();
    NamedLock(const NamedLock&) = delete;
    NamedLock& operator=(const NamedLock&) = delete;

    // Takes the lock without waiting; false when someone holds it or the file cannot be made.
    bool TryLock();
    void Unlock();
    bool IsHeld() const { return m_Fd >= 0; }

    // $XDG_RUNTIME_DIR/<program> when it is set and absolute, else the system's temporary
    // folder + "/<program>-<uid>".
    static std::filesystem::path DefaultFolder(const std::string& program);

private:
    std::filesystem::path m_Path;
    int m_Fd = -1;
};

} // namespace platform

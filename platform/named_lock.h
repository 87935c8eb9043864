#pragma once

// A lock that one process of the user holds by name; it holds across processes and is
// freed when its holder ends, however it ends. On flock(2): two holders in one process
// exclude each other too.

#include <filesystem>
#include <string>

namespace platform {

class NamedLock {
public:
    // Takes the lock "<folder>/<name>.lock" without waiting. Held() tells whether it was
    // taken; the lock is released on destruction.
    NamedLock(const std::filesystem::path& folder, const std::string& name);
    ~NamedLock();
    NamedLock(const NamedLock&) = delete;
    NamedLock& operator=(const NamedLock&) = delete;

    bool Held() const noexcept { return m_Fd >= 0; }
    // errno of a failure other than "held by another"; 0 otherwise.
    int Error() const noexcept { return m_Error; }

    // $XDG_RUNTIME_DIR/<program> (created, mode 0700), else a per-user folder under the
    // system's temporary folder.
    static std::filesystem::path RuntimeFolder(const std::string& program);

private:
    int m_Fd = -1;
    int m_Error = 0;
};

} // namespace platform

#pragma once

#include <cstring>
#include <string>

namespace platform {

// A shared library loaded at run time (the resource libraries). Owns the handle and
// closes it on destruction. Failures leave the text of the loader in Error().
class SharedLibrary {
public:
    SharedLibrary() = default;
    ~SharedLibrary();
    SharedLibrary(SharedLibrary&& other) noexcept;
    SharedLibrary& operator=(SharedLibrary&& other) noexcept;
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    // A path with a '/' is taken as it is; a bare file name is looked for the way the
    // system looks for libraries. Closes a library already held first.
    bool Open(const std::string& path);
    bool IsOpen() const { return handle_ != nullptr; }
    const std::string& Path() const { return path_; }

    // The address of `name`, or nullptr (with Error() set) when the library has none.
    void* Symbol(const char* name);

    template <class Signature> Signature* Function(const char* name)
    {
        void* address = Symbol(name);
        Signature* f = nullptr;
        if (address != nullptr) {
            static_assert(sizeof f == sizeof address);
            std::memcpy(&f, &address, sizeof f);
        }
        return f;
    }

    // Closes the library (nothing when none is open); false with Error() when that fails.
    bool Close();

    const std::string& Error() const { return error_; }

private:
    void* handle_ = nullptr;
    std::string path_;
    std::string error_;
};

} // namespace platform

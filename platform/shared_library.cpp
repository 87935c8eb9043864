#include "platform/shared_library.h"

#include <dlfcn.h>

#include <utility>

namespace platform {

namespace {

std::string LoaderError(const char* fallback)
{
    const char* text = dlerror();
    return text != nullptr ? std::string(text) : std::string(fallback);
}

} // namespace

SharedLibrary::~SharedLibrary() { Close(); }

SharedLibrary::SharedLibrary(SharedLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), path_(std::move(other.path_)), error_(std::move(other.error_))
{
}

SharedLibrary& SharedLibrary::operator=(SharedLibrary&& other) noexcept
{
    if (this != &other) {
        Close();
        handle_ = std::exchange(other.handle_, nullptr);
        path_ = std::move(other.path_);
        error_ = std::move(other.error_);
    }
    return *this;
}

bool SharedLibrary::Open(const std::string& path)
{
    Close();
    error_.clear();
    path_ = path;
    if (path.empty()) {
        error_ = "empty library path";
        return false;
    }
    dlerror();
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        error_ = LoaderError(("cannot open " + path).c_str());
        return false;
    }
    return true;
}

void* SharedLibrary::Symbol(const char* name)
{
    error_.clear();
    if (handle_ == nullptr) {
        error_ = "no library is open";
        return nullptr;
    }
    if (name == nullptr || *name == '\0') {
        error_ = "empty symbol name";
        return nullptr;
    }
    dlerror();
    void* address = dlsym(handle_, name);
    if (address == nullptr) {
        // A symbol may lawfully be null; only dlerror tells a missing one.
        const char* text = dlerror();
        if (text != nullptr) {
            error_ = text;
        } else {
            error_ = std::string("symbol ") + name + " is null";
        }
    }
    return address;
}

bool SharedLibrary::Close()
{
    if (handle_ == nullptr) {
        return true;
    }
    dlerror();
    const int rc = dlclose(std::exchange(handle_, nullptr));
    if (rc != 0) {
        error_ = LoaderError("dlclose failed");
        return false;
    }
    return true;
}

} // namespace platform

#include "platform/error_text.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace platform {

namespace {

// strerror_r comes in two forms (GNU: returns the text; XSI: fills the buffer and returns
// a status); overloads on its result pick the right reading without conditional code.
[[maybe_unused]] const char* StrerrorResult(const char* text, const char* /*buffer*/) { return text; }
[[maybe_unused]] const char* StrerrorResult(int status, const char* buffer) { return status == 0 ? buffer : nullptr; }

struct NamedCode {
    HRESULT code;
    const char* text;
};

// One closed list of the texts of the codes this system produces.
constexpr NamedCode kNamedCodes[] = {
    {S_OK, "The operation completed successfully"},
    {S_FALSE, "The operation completed with a negative answer"},
    {E_NOTIMPL, "Not implemented"},
    {E_NOINTERFACE, "No such interface supported"},
    {E_POINTER, "Invalid pointer"},
    {E_ABORT, "Operation aborted"},
    {E_FAIL, "Unspecified error"},
    {E_UNEXPECTED, "Unexpected failure"},
    {E_ACCESSDENIED, "Access is denied"},
    {E_HANDLE, "Invalid handle"},
    {E_OUTOFMEMORY, "Not enough memory to complete the operation"},
    {E_INVALIDARG, "One or more arguments are not valid"},
    {LINK_E_REFUSED, "The server refused the connection"},
    {LINK_E_UNREACHABLE, "The server cannot be reached"},
    {LINK_E_LOST, "The connection to the server was lost"},
    {LINK_E_TIMEOUT, "The server did not answer in time"},
    {LINK_E_CLASS_NOT_SERVED, "The server does not serve the requested class"},
    {FILE_E_NOT_REGULAR, "Not a regular file (a named pipe, a device or a socket)"},
    {FILE_E_WRITE_PROTECTED, "Файл защищён от записи"},
    {FILE_E_OWN_FILE, "Файл принадлежит самой программе (её исполняемый файл, библиотека или журнал)"},
    {FILE_E_JOB_INPUT, "Файл читается этим же заданием"},
    {FILE_E_LINK_TO_NOTHING, "Символическая ссылка ведёт к несуществующему файлу"},
    {FILE_E_NOT_OWN_LEFTOVER,
     "Файл с этим именем оставлен не программой (ссылка, чужой файл или файл с другими именами)"},
};

} // namespace

std::string ErrnoText(int err)
{
    char buffer[256] = {};
    const char* text = StrerrorResult(strerror_r(err, buffer, sizeof buffer), buffer);
    if (text == nullptr || *text == '\0') {
        return "Unknown error " + std::to_string(err);
    }
    return text;
}

std::string HresultText(HRESULT hr)
{
    for (const NamedCode& named : kNamedCodes) {
        if (named.code == hr) {
            return named.text;
        }
    }
    if (FAILED(hr) && HresultFacility(hr) == FACILITY_ERRNO) {
        return ErrnoText(static_cast<int>(HresultCode(hr)));
    }
    if (FAILED(hr) && HresultFacility(hr) == FACILITY_WIN32) {
        return "System error " + std::to_string(HresultCode(hr));
    }
    return SUCCEEDED(hr) ? "Success" : "Unknown error";
}

std::string ErrorText(std::int32_t code)
{
    if (code > 0) {
        return ErrnoText(code);
    }
    return HresultText(code);
}

std::string FormatErrorCode(std::int32_t code)
{
    char head[48];
    std::snprintf(head, sizeof head, "%d (0x%x) - ", static_cast<int>(code),
                  static_cast<unsigned>(static_cast<std::uint32_t>(code)));
    return head + ErrorText(code);
}

int LastSystemError() { return errno; }

} // namespace platform

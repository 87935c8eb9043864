#include "platform/error_text.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <string>

namespace {

struct CodeRow {
    const char* name;
    std::int32_t code;
    const char* line; // the whole "%d (0x%x) - %s" line
};

const CodeRow kLines[] = {
    {"s_ok", S_OK, "0 (0x0) - The operation completed successfully"},
    {"e_fail", E_FAIL, "-2147467259 (0x80004005) - Unspecified error"},
    {"e_outofmemory", E_OUTOFMEMORY, "-2147024882 (0x8007000e) - Not enough memory to complete the operation"},
    {"e_invalidarg", E_INVALIDARG, "-2147024809 (0x80070057) - One or more arguments are not valid"},
    {"e_nointerface", E_NOINTERFACE, "-2147467262 (0x80004002) - No such interface supported"},
    {"e_pointer", E_POINTER, "-2147467261 (0x80004003) - Invalid pointer"},
    {"e_unexpected", E_UNEXPECTED, "-2147418113 (0x8000ffff) - Unexpected failure"},
    {"e_accessdenied", E_ACCESSDENIED, "-2147024891 (0x80070005) - Access is denied"},
    {"link_refused", LINK_E_REFUSED, "-2147220991 (0x80040201) - The server refused the connection"},
    {"link_unreachable", LINK_E_UNREACHABLE, "-2147220990 (0x80040202) - The server cannot be reached"},
    {"link_lost", LINK_E_LOST, "-2147220989 (0x80040203) - The connection to the server was lost"},
    {"link_timeout", LINK_E_TIMEOUT, "-2147220988 (0x80040204) - The server did not answer in time"},
    {"link_class", LINK_E_CLASS_NOT_SERVED, "-2147220987 (0x80040205) - The server does not serve the requested class"},
    {"errno_enoent", ENOENT, "2 (0x2) - No such file or directory"},
    {"errno_econnrefused", ECONNREFUSED, "111 (0x6f) - Connection refused"},
    {"wrapped_errno", HresultFromErrno(EIO), "-2131886075 (0x80ee0005) - Input/output error"},
    {"win32_unnamed", HresultFromWin32(1460), "-2147023436 (0x800705b4) - System error 1460"},
    {"unknown_hresult", static_cast<HRESULT>(0x80991234u), "-2137451980 (0x80991234) - Unknown error"},
};

TEST(ErrorText, FormatsCodeLines)
{
    for (const auto& row : kLines) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(platform::FormatErrorCode(row.code), row.line);
    }
}

TEST(ErrorText, ErrnoTextsAreTheSystemsOwn)
{
    for (int err : {EPERM, EACCES, EAGAIN, ETIMEDOUT, EHOSTUNREACH}) {
        SCOPED_TRACE(err);
        EXPECT_EQ(platform::ErrnoText(err), std::strerror(err));
        EXPECT_EQ(platform::ErrorText(err), std::strerror(err));
    }
    EXPECT_EQ(platform::ErrnoText(99999), "Unknown error 99999");
}

TEST(ErrorText, EveryNamedCodeHasItsOwnText)
{
    const HRESULT named[] = {S_OK,
                             E_NOTIMPL,
                             E_NOINTERFACE,
                             E_POINTER,
                             E_ABORT,
                             E_FAIL,
                             E_UNEXPECTED,
                             E_ACCESSDENIED,
                             E_HANDLE,
                             E_OUTOFMEMORY,
                             E_INVALIDARG,
                             LINK_E_REFUSED,
                             LINK_E_UNREACHABLE,
                             LINK_E_LOST,
                             LINK_E_TIMEOUT,
                             LINK_E_CLASS_NOT_SERVED};
    std::set<std::string> texts;
    for (HRESULT hr : named) {
        const std::string text = platform::HresultText(hr);
        EXPECT_NE(text, "Unknown error") << std::hex << hr;
        EXPECT_EQ(text.find('\n'), std::string::npos);
        texts.insert(text);
    }
    EXPECT_EQ(texts.size(), std::size(named));
}

TEST(Hresult, WrappingAndTests)
{
    static_assert(SUCCEEDED(S_OK) && SUCCEEDED(S_FALSE) && FAILED(E_FAIL));
    static_assert(HresultFromWin32(0) == S_OK);
    static_assert(HresultFromWin32(5) == E_ACCESSDENIED);
    static_assert(HresultFromWin32(14) == E_OUTOFMEMORY);
    static_assert(HresultFromWin32(87) == E_INVALIDARG);
    static_assert(HresultFromErrno(0) == S_OK);
    static_assert(HresultFacility(HresultFromErrno(ENOENT)) == FACILITY_ERRNO);
    static_assert(HresultCode(HresultFromErrno(ENOENT)) == ENOENT);
    // errno 5 (EIO) must not turn into E_ACCESSDENIED, nor a bogus errno into a quiet E_FAIL.
    EXPECT_NE(HresultFromErrno(EIO), E_ACCESSDENIED);
    EXPECT_EQ(HresultFromErrno(-3), E_UNEXPECTED);
    EXPECT_EQ(platform::HresultText(HresultFromErrno(EACCES)), std::strerror(EACCES));
}

TEST(ErrorText, LastSystemErrorIsErrno)
{
    errno = EBUSY;
    EXPECT_EQ(platform::LastSystemError(), EBUSY);
}

} // namespace

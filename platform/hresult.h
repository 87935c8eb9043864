#pragma once

// Result codes in the HRESULT layout: bit 31 severity (1 = failure), bits 16-26 facility,
// bits 0-15 code. The server link returns these; ErrorText() gives their texts.

#include <cstdint>

using HRESULT = std::int32_t;

constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

constexpr HRESULT MakeHresult(bool failure, unsigned facility, unsigned code)
{
    return static_cast<HRESULT>((failure ? 0x80000000u : 0u) | ((facility & 0x7FFu) << 16) | (code & 0xFFFFu));
}
constexpr unsigned HresultFacility(HRESULT hr) { return (static_cast<std::uint32_t>(hr) >> 16) & 0x7FFu; }
constexpr unsigned HresultCode(HRESULT hr) { return static_cast<std::uint32_t>(hr) & 0xFFFFu; }

constexpr unsigned FACILITY_NULL = 0;
constexpr unsigned FACILITY_ITF = 4;
constexpr unsigned FACILITY_WIN32 = 7;
// errno values of this system wrapped as HRESULTs. A facility of their own, because the
// numbers overlap the Win32 codes behind E_ACCESSDENIED (5) or E_OUTOFMEMORY (14).
constexpr unsigned FACILITY_ERRNO = 0x0EE;

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT E_ABORT = static_cast<HRESULT>(0x80004004u);
// A server's send method answers E_FAIL for a frame it does not take; the link never
// reports it nor reconnects for it.
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);
constexpr HRESULT E_ACCESSDENIED = static_cast<HRESULT>(0x80070005u);
constexpr HRESULT E_HANDLE = static_cast<HRESULT>(0x80070006u);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);

// Win32-style wrapping: 0 and negative values pass unchanged, others go into FACILITY_WIN32.
constexpr HRESULT HresultFromWin32(std::uint32_t code)
{
    return static_cast<HRESULT>(code) <= 0 ? static_cast<HRESULT>(code) : MakeHresult(true, FACILITY_WIN32, code);
}
// errno wrapping: 0 gives S_OK, a positive errno a failure in FACILITY_ERRNO (a negative
// value, which no errno is, gives E_UNEXPECTED rather than pass for a real HRESULT).
constexpr HRESULT HresultFromErrno(int err)
{
    return err <= 0 ? (err == 0 ? S_OK : E_UNEXPECTED) : MakeHresult(true, FACILITY_ERRNO, static_cast<unsigned>(err));
}

// Codes of the TCP link to the dispatch servers (in place of the COM runtime's own).
// Values are part of the link's wire answers: append only, never renumber.
constexpr HRESULT LINK_E_REFUSED = MakeHresult(true, FACILITY_ITF, 0x0201);
constexpr HRESULT LINK_E_UNREACHABLE = MakeHresult(true, FACILITY_ITF, 0x0202);
constexpr HRESULT LINK_E_LOST = MakeHresult(true, FACILITY_ITF, 0x0203);
constexpr HRESULT LINK_E_TIMEOUT = MakeHresult(true, FACILITY_ITF, 0x0204);
constexpr HRESULT LINK_E_CLASS_NOT_SERVED = MakeHresult(true, FACILITY_ITF, 0x0205);

// A name that stands for a named pipe, a device or a socket where a regular file is wanted
// (no errno says that). The file helpers of regular_file.h give it in place of an errno value.
constexpr HRESULT FILE_E_NOT_REGULAR = MakeHresult(true, FACILITY_ITF, 0x0301);
// Refusals of the file writer (file_writer.h), where a system call would have gone through.
constexpr HRESULT FILE_E_WRITE_PROTECTED = MakeHresult(true, FACILITY_ITF, 0x0302);
constexpr HRESULT FILE_E_OWN_FILE = MakeHresult(true, FACILITY_ITF, 0x0303);
constexpr HRESULT FILE_E_JOB_INPUT = MakeHresult(true, FACILITY_ITF, 0x0304);
constexpr HRESULT FILE_E_LINK_TO_NOTHING = MakeHresult(true, FACILITY_ITF, 0x0305);
constexpr HRESULT FILE_E_NOT_OWN_LEFTOVER = MakeHresult(true, FACILITY_ITF, 0x0306);
// Refusals of the secret reader (regular_file.h): a file another user owns or may read.
constexpr HRESULT FILE_E_SECRET_OTHER_OWNER = MakeHresult(true, FACILITY_ITF, 0x0307);
constexpr HRESULT FILE_E_SECRET_OPEN_TO_OTHERS = MakeHresult(true, FACILITY_ITF, 0x0308);
// What a failed save left of what it read (its ".partial" name): no file to load.
constexpr HRESULT FILE_E_PARTIAL_FILE = MakeHresult(true, FACILITY_ITF, 0x0309);

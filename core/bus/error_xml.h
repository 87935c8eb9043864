#pragma once

// The one exception type of the system, thrown by value and caught by reference at the edges
// (start-up, connect, message loop, worker threads).

#include <cerrno>
#include <exception>
#include <string>
#include <utility>

class ErrorXML : public std::exception {
public:
    // Code that tells the reporter to take the system's last error (errno) instead.
    static constexpr int kLastSystemError = -1;

    ErrorXML(std::string text, int code) : m_Text(std::move(text)), m_Code(code) { }

    // Context text, UTF-8.
    const std::string& Text() const noexcept { return m_Text; }
    // HRESULT-style, socket or system error code; 0 = no code; kLastSystemError = errno.
    int Code() const noexcept { return m_Code; }
    // The code to report: errno at the time of reporting when the code is kLastSystemError.
    int ReportedCode() const noexcept { return m_Code == kLastSystemError ? errno : m_Code; }

    const char* what() const noexcept override { return m_Text.c_str(); }

private:
    std::string m_Text;
    int m_Code;
};

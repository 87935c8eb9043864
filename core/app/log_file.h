#pragma once

// The run log of the desktop tools: "<Program>.Log" in the program folder, appended and
// shared with other writers, one line per entry:
//   "%d.%m.%Y %H:%M:%S " + text in windows-1251 + "\n", written through at once.

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/clock.h"

class CMessageBoxService;

class LogFile {
public:
    explicit LogFile(platform::Clock& clock = platform::SystemClock::Instance());
    ~LogFile();
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    // "<program>.Log" in `folder`.
    static std::filesystem::path PathFor(const std::filesystem::path& folder, const std::string& program);

    // Opens the file for appending (created when missing); false when that fails, and
    // then no line is written until a later Open succeeds.
    bool Open(const std::filesystem::path& path);
    bool IsOpen() const;
    void Close();
    const std::filesystem::path& Path() const { return m_Path; }

    // The service that shows WriteError's boxes; null: no boxes.
    void SetMessageBoxes(CMessageBoxService* boxes);

    // One line; false when the file is not open or the line did not reach it.
    bool Write(std::string_view text);
    // The error line: text + " - %d (0x%x) - %s" with the code and the system's text for
    // it (code -1: the calling thread's last system error, taken now); written, and shown
    // in an error box when asked. Returns the text with the code as written.
    std::string WriteError(std::string_view text, int code, bool showBox);

    // The line for `text` at `time`, as it goes to the file.
    static std::string FormatLine(platform::WallTime time, std::string_view text);
    // text + " - %d (0x%x) - %s" (the code as given; -1 is not replaced here).
    static std::string ErrorLineText(std::string_view text, int code);

private:
    platform::Clock& m_Clock;
    mutable std::mutex m_Lock;
    std::FILE* m_File = nullptr;
    std::filesystem::path m_Path;
    CMessageBoxService* m_Boxes = nullptr;
};

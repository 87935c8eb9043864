#pragma once

// Kvintor's two numbered logs in the data root:
//   LogTool/C%07d.Log  traffic: prefix + "%d.%m.%Y %H:%M.%S" + marker + "%02X " per byte;
//                      rotated before a write once the file is past 999,999 bytes;
//   BadTool/B%07d.Log  errors: "%d.%m.%Y %H:%M:%S " + text; rotated after the write.
// Both continue the highest number present (1 when none), are windows-1251 text with LF line
// ends, mode 0640, and keep every file unless a keep-count (> 0) is set: then the oldest
// files beyond it are deleted at each rotation.

#include "platform/clock.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

class CMessageBoxService;

// One numbered file series: <folder>/<letter>%07d.Log.
class NumberedLogFile {
public:
    NumberedLogFile(char letter, int keepCount);
    ~NumberedLogFile();
    NumberedLogFile(const NumberedLogFile&) = delete;
    NumberedLogFile& operator=(const NumberedLogFile&) = delete;

    // Opens the highest-numbered file (1 when none) for appending; the folder is created.
    bool Open(const std::filesystem::path& folder);
    bool IsOpen() const { return m_File != nullptr; }
    void Close();
    // Closes the file and opens the number one above the highest present; false (log closed)
    // when that fails.
    bool Rotate();
    long Position() const;
    // Appends and flushes.
    void Append(std::string_view bytes);
    int Number() const { return m_Number; }
    std::filesystem::path Path() const;

    // Highest number of <letter>%07d.Log in the folder; 0 when none.
    static int HighestNumber(const std::filesystem::path& folder, char letter);
    static constexpr long kRotateAbove = 999999;

private:
    bool OpenNumber(int number);
    void Prune();

    char m_Letter;
    int m_KeepCount;
    std::filesystem::path m_Folder;
    std::FILE* m_File = nullptr;
    int m_Number = 0;
};

// The traffic log. Direction 1 received, 2 sent.
class CComFile {
public:
    static constexpr int kReceived = 1;
    static constexpr int kSent = 2;

    explicit CComFile(platform::Clock& clock = platform::SystemClock::Instance(), int keepCount = 0);

    bool Open(const std::filesystem::path& dataRoot); // LogTool/ under it
    void Close();
    bool IsOpen() const;
    // One line; nothing when closed or for no bytes. `first`: the first frame of a bus hold.
    void WritePacket(int direction, std::span<const std::uint8_t> bytes, bool first);
    std::filesystem::path Path() const;

    static std::string FormatLine(const std::tm& local, int direction, std::span<const std::uint8_t> bytes, bool first);

private:
    platform::Clock& m_Clock;
    mutable std::mutex m_Lock;
    NumberedLogFile m_File;
};

// The error log. Writers on any thread; boxes (when asked) through the service, if set.
class CBadLog {
public:
    explicit CBadLog(platform::Clock& clock = platform::SystemClock::Instance(), int keepCount = 0);

    bool Open(const std::filesystem::path& dataRoot); // BadTool/ under it
    void Close();
    bool IsOpen() const;
    void SetMessageBoxes(CMessageBoxService* boxes) { m_Boxes = boxes; }

    void WriteLine(std::string_view text);
    // text + " %02X" per byte; a box of the text alone when asked.
    void WriteDump(std::string_view text, std::span<const std::uint8_t> bytes, bool showBox);
    // FormatSystemError(text, code); a box of the same line when asked. Returns the line.
    std::string WriteError(std::string_view text, int code, bool showBox);
    void WriteBadPacket(std::span<const std::uint8_t> bytes);
    void WriteBadCrc(std::span<const std::uint8_t> bytes);
    void WriteSendFailure(std::span<const std::uint8_t> bytes);
    std::filesystem::path Path() const;

private:
    platform::Clock& m_Clock;
    mutable std::mutex m_Lock;
    NumberedLogFile m_File;
    CMessageBoxService* m_Boxes = nullptr;
};

// text + ": %d (0x%x) - %s" with the system's text for the code (-1: the calling thread's
// last error, taken now), without a trailing line break.
std::string FormatSystemError(std::string_view text, int code);
// text + " %02X" per byte.
std::string DumpText(std::string_view text, std::span<const std::uint8_t> bytes);

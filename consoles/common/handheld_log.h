#pragma once

// The numbered logs of the handheld programs: an event and error log ("B%07d.Bad") and a
// datagram log ("R%07d.Log"), each in its own folder under the program folder. A run
// continues the newest file; a write that finds the file at 1,000,000 bytes or more first
// moves on to the next number and deletes the files numbered at most newest - keep-count.
// Lines are windows-1251 with LF ends; folders are made 0700 and files 0600 (the datagram
// log holds the clear traffic).

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include "platform/clock.h"

class CMessageBoxService;

// Folder and file naming of one numbered log.
struct LogNaming {
    std::string folder;    // under the program folder
    char letter;           // first letter of the file names
    std::string extension; // with its point
};

// The folder names of each program.
namespace LogFolders {
inline const LogNaming kBlokverBad{"BadDrv", 'B', ".Bad"};
inline const LogNaming kBlokverPackets{"LogRem", 'R', ".Log"};
inline const LogNaming kPocketaBad{"BadPult", 'B', ".Bad"};
inline const LogNaming kPocketaPackets{"LogPult", 'R', ".Log"};
} // namespace LogFolders

class CNumberedLog {
public:
    static constexpr std::uintmax_t kSizeLimit = 1000000;
    static constexpr int kDefaultKeepCount = 10;

    CNumberedLog(LogNaming naming, platform::Clock& clock);
    virtual ~CNumberedLog();
    CNumberedLog(const CNumberedLog&) = delete;
    CNumberedLog& operator=(const CNumberedLog&) = delete;

    // The program folder the log's folder lies in; the log must be closed.
    void SetProgramFolder(const std::filesystem::path& programFolder);
    // Files kept at a rotation besides the new one; 0 or less: none deleted.
    void SetKeepCount(int keepCount);
    std::filesystem::path Folder() const { return m_Folder; }
    std::filesystem::path FileName(int number) const;
    // Creates the log's folder (0700); an existing one is no error.
    bool CreateFolder() const;

    // Continues the newest file (number 1 when there is none); true when open.
    bool Open();
    void Close();
    bool IsOpen() const;

    // The largest file number in the folder, at least 1; a name without digits after its
    // letter counts as 0.
    int FindLastNumber() const;
    // Deletes every log file numbered at most `limit`.
    void DeleteOld(int limit) const;
    bool OpenNumber(int number);

protected:
    // Writes one line (already windows-1251, without its LF), rotating first when due.
    // True when written or when the log is closed; false when the rotation could not open
    // the next file (the log stays closed from then on).
    bool WriteRawLine(std::string_view line);
    platform::Clock& GetClock() const { return m_Clock; }

private:
    bool OpenNumberLocked(int number);
    void CloseLocked();

    const LogNaming m_Naming;
    platform::Clock& m_Clock;
    std::filesystem::path m_Folder;
    int m_KeepCount = kDefaultKeepCount;
    mutable std::mutex m_Lock;
    std::FILE* m_File = nullptr;
    std::uintmax_t m_Position = 0;
};

// "%d.%m.%Y %H:%M.%S" of a wall time as local time (a point between minutes and seconds).
std::string FormatHandheldTime(platform::WallTime time);

// text + ": %d (0x%x) - %s": the code in decimal, in lower-case hexadecimal and what it
// means in Russian (platform's one table of error texts). Code -1 stands for the calling thread's
// last error, taken now; code 0 (no system error) gives the text alone.
std::string FormatSystemError(std::string_view text, int code);

class CBadLog final : public CNumberedLog {
public:
    explicit CBadLog(const LogNaming& naming = LogFolders::kBlokverBad,
                     platform::Clock& clock = platform::SystemClock::Instance());

    // The boxes of WriteError; null shows none.
    void SetMessageBoxes(CMessageBoxService* boxes) { m_Boxes = boxes; }

    // time + text (UTF-8, written in windows-1251) + LF.
    bool WriteLine(std::string_view text);
    // The text followed by " %02X" per byte.
    bool WriteDump(std::string_view text, std::span<const std::uint8_t> bytes);
    // The line of FormatSystemError, then the same text in a box (also when the log is
    // closed). The box service decides the thread it is shown on; a worker is not held.
    bool WriteError(std::string_view text, int code);

private:
    CMessageBoxService* m_Boxes = nullptr;
};

class CRemLog final : public CNumberedLog {
public:
    enum Direction { kReceived = 1, kSent = 2 };

    explicit CRemLog(const LogNaming& naming = LogFolders::kBlokverPackets,
                     platform::Clock& clock = platform::SystemClock::Instance());

    // One line per datagram: direction mark, "%03d.%03d.%03d.%03d:%05d " of the peer
    // (address in network order, as a socket address holds it), the time, the received
    // mark, then "%02X " per byte. Nothing for a closed log or no bytes.
    bool WritePacket(int direction, std::uint32_t addressNetworkOrder, int port, std::span<const std::uint8_t> bytes);
    // The line as written, for the given time.
    static std::string FormatPacketLine(int direction, std::uint32_t addressNetworkOrder, int port,
                                        std::span<const std::uint8_t> bytes, platform::WallTime time);
};

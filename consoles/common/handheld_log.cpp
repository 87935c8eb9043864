#include "consoles/common/handheld_log.h"
#include "platform/file_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <ctime>
#include <system_error>
#include <utility>
#include <vector>

#include "core/app/message_box.h"
#include "platform/codepage.h"
#include "platform/error_text.h"

namespace fs = std::filesystem;

namespace {

// The number after the first letter, read as atoi reads it (leading digits; 0 if none).
int NumberOf(const std::string& name) { return name.size() > 1 ? std::atoi(name.c_str() + 1) : 0; }

bool Matches(const std::string& name, const LogNaming& naming)
{
    if (name.size() < 1 + naming.extension.size() || name[0] != naming.letter)
        return false;
    // The search patterns compare without case, as the system's did.
    const std::string tail = name.substr(name.size() - naming.extension.size());
    return strcasecmp(tail.c_str(), naming.extension.c_str()) == 0;
}

// Two upper-case hexadecimal digits.
std::string Hex(std::uint8_t byte)
{
    static const char digits[] = "0123456789ABCDEF";
    return {digits[byte >> 4], digits[byte & 15]};
}

} // namespace

std::string FormatHandheldTime(platform::WallTime time)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm local{};
    char buffer[64] = "00.00.0000 00:00.00";
    if (localtime_r(&seconds, &local) != nullptr)
        std::strftime(buffer, sizeof buffer, "%d.%m.%Y %H:%M.%S", &local);
    return buffer;
}

std::string FormatSystemError(std::string_view text, int code)
{
    if (code == -1)
        code = platform::LastSystemError();
    // No code, no system text: a failure is never told as "success".
    if (code == 0)
        return std::string(text);
    const std::string system = platform::ErrorText(code);
    char head[64];
    std::snprintf(head, sizeof head, ": %d (0x%x) - ", code, static_cast<unsigned>(code));
    return std::string(text) + head + system;
}

// --- CNumberedLog -----------------------------------------------------------------------

CNumberedLog::CNumberedLog(LogNaming naming, platform::Clock& clock)
    : m_Naming(std::move(naming)), m_Clock(clock), m_Folder(m_Naming.folder)
{
}

CNumberedLog::~CNumberedLog() { Close(); }

void CNumberedLog::SetProgramFolder(const fs::path& programFolder)
{
    std::lock_guard lock(m_Lock);
    m_Folder = programFolder / m_Naming.folder;
}

void CNumberedLog::SetKeepCount(int keepCount)
{
    std::lock_guard lock(m_Lock);
    m_KeepCount = keepCount;
}

fs::path CNumberedLog::FileName(int number) const
{
    char name[32];
    std::snprintf(name, sizeof name, "%c%07d", m_Naming.letter, number);
    return m_Folder / (name + m_Naming.extension);
}

bool CNumberedLog::CreateFolder() const
{
    // Only a folder made here gets the private mode; one that is there stays as it is.
    return platform::MakeFolders(m_Folder, 0700) == 0;
}

bool CNumberedLog::Open()
{
    std::lock_guard lock(m_Lock);
    if (m_File != nullptr)
        return true;
    const int number = FindLastNumber();
    if (OpenNumberLocked(number))
        return true;
    // The program goes on without it: the one place left to say so.
    const int error = errno;
    std::fprintf(stderr, "Журнал %s не открывается: %s\n", FileName(number).c_str(),
                 platform::ErrorText(error).c_str());
    return false;
}

void CNumberedLog::Close()
{
    std::lock_guard lock(m_Lock);
    CloseLocked();
}

bool CNumberedLog::IsOpen() const
{
    std::lock_guard lock(m_Lock);
    return m_File != nullptr;
}

int CNumberedLog::FindLastNumber() const
{
    int last = 1;
    std::error_code ec;
    for (fs::directory_iterator it(m_Folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (Matches(name, m_Naming) && NumberOf(name) > last)
            last = NumberOf(name);
    }
    return last;
}

void CNumberedLog::DeleteOld(int limit) const
{
    std::error_code ec;
    std::vector<fs::path> doomed;
    for (fs::directory_iterator it(m_Folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (Matches(name, m_Naming) && NumberOf(name) <= limit)
            doomed.push_back(it->path());
    }
    // Only what the log made itself: a link or another user's file of the name stays.
    for (const fs::path& path : doomed)
        (void)platform::RemoveOwnLeftover(path);
}

bool CNumberedLog::OpenNumber(int number)
{
    std::lock_guard lock(m_Lock);
    CloseLocked();
    return OpenNumberLocked(number);
}

bool CNumberedLog::OpenNumberLocked(int number)
{
    const fs::path path = FileName(number);
    m_File = platform::OpenStreamForAppend(path, 0600);
    if (m_File == nullptr)
        return false;
    struct stat info { };
    m_Position = ::fstat(::fileno(m_File), &info) == 0 ? static_cast<std::uintmax_t>(info.st_size) : 0;
    return true;
}

void CNumberedLog::CloseLocked()
{
    if (m_File != nullptr)
        std::fclose(m_File);
    m_File = nullptr;
}

bool CNumberedLog::WriteRawLine(std::string_view line)
{
    std::lock_guard lock(m_Lock);
    if (m_File == nullptr)
        return true;
    if (m_Position >= kSizeLimit) {
        CloseLocked();
        const int last = FindLastNumber();
        if (m_KeepCount > 0)
            DeleteOld(last - m_KeepCount);
        if (!OpenNumberLocked(last + 1))
            return false;
    }
    std::fwrite(line.data(), 1, line.size(), m_File);
    std::fputc('\n', m_File);
    std::fflush(m_File);
    m_Position += line.size() + 1;
    return true;
}

// --- CBadLog ----------------------------------------------------------------------------

CBadLog::CBadLog(const LogNaming& naming, platform::Clock& clock) : CNumberedLog(naming, clock) { }

bool CBadLog::WriteLine(std::string_view text)
{
    if (!IsOpen())
        return true;
    return WriteRawLine(FormatHandheldTime(GetClock().WallNow()) + " " + platform::Utf8ToCp1251(text).text);
}

bool CBadLog::WriteDump(std::string_view text, std::span<const std::uint8_t> bytes)
{
    std::string line(text);
    for (std::uint8_t byte : bytes)
        line += " " + Hex(byte);
    return WriteLine(line);
}

bool CBadLog::WriteError(std::string_view text, int code)
{
    const std::string report = FormatSystemError(text, code);
    WriteLine(report);
    if (m_Boxes != nullptr)
        m_Boxes->Post(report, BoxIcon::Error);
    return true;
}

// --- CRemLog ----------------------------------------------------------------------------

CRemLog::CRemLog(const LogNaming& naming, platform::Clock& clock) : CNumberedLog(naming, clock) { }

std::string CRemLog::FormatPacketLine(int direction, std::uint32_t addressNetworkOrder, int port,
                                      std::span<const std::uint8_t> bytes, platform::WallTime time)
{
    std::uint8_t a[4];
    std::memcpy(a, &addressNetworkOrder, sizeof a);
    char peer[40];
    std::snprintf(peer, sizeof peer, "%03d.%03d.%03d.%03d:%05d ", a[0], a[1], a[2], a[3], port);
    std::string line = direction == kSent ? ">" : " ";
    line += peer;
    line += FormatHandheldTime(time);
    line += direction == kReceived ? "<" : " ";
    for (std::uint8_t byte : bytes)
        line += Hex(byte) + " ";
    return line;
}

bool CRemLog::WritePacket(int direction, std::uint32_t addressNetworkOrder, int port,
                          std::span<const std::uint8_t> bytes)
{
    if (bytes.empty() || !IsOpen())
        return true;
    return WriteRawLine(FormatPacketLine(direction, addressNetworkOrder, port, bytes, GetClock().WallNow()));
}

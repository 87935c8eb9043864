#include "kvintor/link/bus_logs.h"

#include "core/app/message_box.h"
#include "kvintor/link/kv_strings.h"
#include "kvintor/link/kvintor_ids.h"
#include "platform/codepage.h"
#include "platform/error_text.h"
#include "platform/file_writer.h"
#include "platform/log_time.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

std::string FileName(char letter, int number)
{
    char name[32];
    std::snprintf(name, sizeof name, "%c%07d.Log", letter, number);
    return name;
}

// The number of <letter>%07d.Log, or 0 for another name.
int NumberOf(const std::string& name, char letter)
{
    if (name.size() != 12 || name[0] != letter || name.compare(8, 4, ".Log") != 0)
        return 0;
    int n = 0;
    for (std::size_t i = 1; i < 8; ++i) {
        if (name[i] < '0' || name[i] > '9')
            return 0;
        n = n * 10 + (name[i] - '0');
    }
    return n;
}

std::tm LocalTime(platform::WallTime t)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(t);
    std::tm local{};
    if (localtime_r(&seconds, &local) == nullptr)
        local = std::tm{};
    return local;
}

} // namespace

NumberedLogFile::NumberedLogFile(char letter, int keepCount) : m_Letter(letter), m_KeepCount(std::max(keepCount, 0)) { }

NumberedLogFile::~NumberedLogFile() { Close(); }

int NumberedLogFile::HighestNumber(const std::filesystem::path& folder, char letter)
{
    int highest = 0;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        highest = std::max(highest, NumberOf(it->path().filename().string(), letter));
    return highest;
}

bool NumberedLogFile::Open(const std::filesystem::path& folder)
{
    if (m_File != nullptr)
        return true;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    m_Folder = folder;
    return OpenNumber(std::max(HighestNumber(folder, m_Letter), 1));
}

bool NumberedLogFile::OpenNumber(int number)
{
    const std::filesystem::path path = m_Folder / FileName(m_Letter, number);
    m_File = platform::OpenStreamForAppend(path, 0640);
    if (m_File == nullptr)
        return false;
    // An appending stream reports 0 until its first write: start at the end.
    std::fseek(m_File, 0, SEEK_END);
    m_Number = number;
    return true;
}

void NumberedLogFile::Close()
{
    if (m_File != nullptr)
        std::fclose(m_File);
    m_File = nullptr;
}

bool NumberedLogFile::Rotate()
{
    Close();
    const bool opened = OpenNumber(HighestNumber(m_Folder, m_Letter) + 1);
    if (opened)
        Prune();
    return opened;
}

void NumberedLogFile::Prune()
{
    if (m_KeepCount <= 0)
        return;
    std::vector<int> numbers;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(m_Folder, ec), end; !ec && it != end; it.increment(ec)) {
        const int n = NumberOf(it->path().filename().string(), m_Letter);
        if (n > 0)
            numbers.push_back(n);
    }
    std::sort(numbers.begin(), numbers.end());
    const std::size_t keep = static_cast<std::size_t>(m_KeepCount);
    for (std::size_t i = 0; i + keep < numbers.size(); ++i)
        if (numbers[i] != m_Number)
            platform::RemoveOwnLeftover(m_Folder / FileName(m_Letter, numbers[i]));
}

long NumberedLogFile::Position() const { return m_File != nullptr ? std::ftell(m_File) : 0; }

void NumberedLogFile::Append(std::string_view bytes)
{
    if (m_File == nullptr)
        return;
    std::fwrite(bytes.data(), 1, bytes.size(), m_File);
    std::fflush(m_File);
}

std::filesystem::path NumberedLogFile::Path() const
{
    return m_File != nullptr ? m_Folder / FileName(m_Letter, m_Number) : std::filesystem::path();
}

// --- Traffic log ------------------------------------------------------------------------

CComFile::CComFile(platform::Clock& clock, int keepCount) : m_Clock(clock), m_File('C', keepCount) { }

bool CComFile::Open(const std::filesystem::path& dataRoot)
{
    std::lock_guard lock(m_Lock);
    return m_File.Open(dataRoot / "LogTool");
}

void CComFile::Close()
{
    std::lock_guard lock(m_Lock);
    m_File.Close();
}

bool CComFile::IsOpen() const
{
    std::lock_guard lock(m_Lock);
    return m_File.IsOpen();
}

std::filesystem::path CComFile::Path() const
{
    std::lock_guard lock(m_Lock);
    return m_File.Path();
}

std::string CComFile::FormatLine(const std::tm& local, int direction, std::span<const std::uint8_t> bytes, bool first)
{
    char stamp[64];
    if (std::strftime(stamp, sizeof stamp, "%d.%m.%Y %H:%M.%S", &local) == 0)
        stamp[0] = '\0';
    std::string line = direction == kReceived ? "    " : "   >";
    line += stamp;
    line += direction == kReceived ? '<' : (first ? ' ' : '+');
    char hex[4];
    for (std::uint8_t b : bytes) {
        std::snprintf(hex, sizeof hex, "%02X ", b);
        line += hex;
    }
    line += '\n';
    return line;
}

void CComFile::WritePacket(int direction, std::span<const std::uint8_t> bytes, bool first)
{
    if (bytes.empty())
        return;
    const std::string line = FormatLine(LocalTime(m_Clock.WallNow()), direction, bytes, first);
    std::lock_guard lock(m_Lock);
    if (!m_File.IsOpen())
        return;
    if (m_File.Position() > NumberedLogFile::kRotateAbove && !m_File.Rotate())
        return;
    m_File.Append(line);
}

// --- Error log --------------------------------------------------------------------------

CBadLog::CBadLog(platform::Clock& clock, int keepCount) : m_Clock(clock), m_File('B', keepCount) { }

bool CBadLog::Open(const std::filesystem::path& dataRoot)
{
    std::lock_guard lock(m_Lock);
    return m_File.Open(dataRoot / "BadTool");
}

void CBadLog::Close()
{
    std::lock_guard lock(m_Lock);
    m_File.Close();
}

bool CBadLog::IsOpen() const
{
    std::lock_guard lock(m_Lock);
    return m_File.IsOpen();
}

std::filesystem::path CBadLog::Path() const
{
    std::lock_guard lock(m_Lock);
    return m_File.Path();
}

void CBadLog::WriteLine(std::string_view text)
{
    std::string line = platform::FormatLogTime(m_Clock.WallNow());
    line += platform::Utf8ToCp1251(text).text;
    line += '\n';
    std::lock_guard lock(m_Lock);
    if (!m_File.IsOpen())
        return;
    m_File.Append(line);
    if (m_File.Position() > NumberedLogFile::kRotateAbove)
        m_File.Rotate();
}

std::string DumpText(std::string_view text, std::span<const std::uint8_t> bytes)
{
    std::string line(text);
    char hex[8];
    for (std::uint8_t b : bytes) {
        std::snprintf(hex, sizeof hex, " %02X", b);
        line += hex;
    }
    return line;
}

void CBadLog::WriteDump(std::string_view text, std::span<const std::uint8_t> bytes, bool showBox)
{
    WriteLine(DumpText(text, bytes));
    if (showBox && m_Boxes != nullptr)
        m_Boxes->Show(text, BoxButtons::Ok, BoxIcon::Error);
}

std::string FormatSystemError(std::string_view text, int code)
{
    if (code == -1)
        code = platform::LastSystemError();
    std::string line(text);
    char head[48];
    std::snprintf(head, sizeof head, ": %d (0x%x) - ", code, static_cast<unsigned>(code));
    line += head;
    std::string message = platform::ErrorText(code);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r'))
        message.pop_back();
    line += message;
    return line;
}

std::string CBadLog::WriteError(std::string_view text, int code, bool showBox)
{
    const std::string line = FormatSystemError(text, code);
    WriteLine(line);
    if (showBox && m_Boxes != nullptr)
        m_Boxes->Show(line, BoxButtons::Ok, BoxIcon::Error);
    return line;
}

void CBadLog::WriteBadPacket(std::span<const std::uint8_t> bytes)
{
    WriteDump(kvintor::LoadString(kvintor::ids::kBadPacket), bytes, false);
}

void CBadLog::WriteBadCrc(std::span<const std::uint8_t> bytes)
{
    WriteDump(kvintor::LoadString(kvintor::ids::kBadCrc), bytes, false);
}

void CBadLog::WriteSendFailure(std::span<const std::uint8_t> bytes)
{
    WriteDump(kvintor::LoadString(kvintor::ids::kSendFailure), bytes, false);
}

#include "core/app/log_file.h"
#include "platform/file_writer.h"

#include "core/app/message_box.h"
#include "platform/codepage.h"
#include "platform/error_text.h"
#include "platform/log_time.h"

LogFile::LogFile(platform::Clock& clock) : m_Clock(clock) { }

LogFile::~LogFile() { Close(); }

std::filesystem::path LogFile::PathFor(const std::filesystem::path& folder, const std::string& program)
{
    return folder / (program + ".Log");
}

bool LogFile::Open(const std::filesystem::path& path)
{
    std::lock_guard lock(m_Lock);
    if (m_File != nullptr) {
        std::fclose(m_File);
        m_File = nullptr;
    }
    m_Path = path;
    // Appending: every write goes to the end of the file, also with other writers at work.
    m_File = platform::OpenStreamForAppend(path);
    if (m_File == nullptr) {
        // The one place left to say that the run keeps no log.
        const int error = errno;
        std::fprintf(stderr, "Журнал %s не открывается: %s\n", path.c_str(), platform::ErrorText(error).c_str());
        return false;
    }
    std::setvbuf(m_File, nullptr, _IOFBF, 4096);
    return true;
}

bool LogFile::IsOpen() const
{
    std::lock_guard lock(m_Lock);
    return m_File != nullptr;
}

void LogFile::Close()
{
    std::lock_guard lock(m_Lock);
    if (m_File != nullptr) {
        std::fclose(m_File);
        m_File = nullptr;
    }
}

void LogFile::SetMessageBoxes(CMessageBoxService* boxes)
{
    std::lock_guard lock(m_Lock);
    m_Boxes = boxes;
}

std::string LogFile::FormatLine(platform::WallTime time, std::string_view text)
{
    std::string line = platform::FormatLogTime(time);
    line += platform::Utf8ToCp1251(text).text;
    line += '\n';
    return line;
}

std::string LogFile::ErrorLineText(std::string_view text, int code)
{
    std::string line(text);
    line += " - ";
    line += platform::FormatErrorCode(code);
    return line;
}

bool LogFile::Write(std::string_view text)
{
    const std::string line = FormatLine(m_Clock.WallNow(), text);
    std::lock_guard lock(m_Lock);
    if (m_File == nullptr)
        return false;
    const std::size_t written = std::fwrite(line.data(), 1, line.size(), m_File);
    // One write per line: whole lines beside other writers.
    return std::fflush(m_File) == 0 && written == line.size();
}

std::string LogFile::WriteError(std::string_view text, int code, bool showBox)
{
    if (code == -1) {
        code = platform::LastSystemError();
    }
    const std::string error = ErrorLineText(text, code);
    Write(error);
    CMessageBoxService* boxes = nullptr;
    {
        std::lock_guard lock(m_Lock);
        boxes = m_Boxes;
    }
    if (showBox && boxes != nullptr) {
        boxes->Post(error, BoxIcon::Error);
    }
    return error;
}

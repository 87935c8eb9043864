#include "platform/qt/settings.h"

#include "platform/error_text.h"
#include "platform/file_writer.h"
#include "platform/regular_file.h"

#include <QCoreApplication>
#include <QStandardPaths>

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>

namespace {

// Larger than any settings file of ours; a bigger one is not read.
constexpr std::uintmax_t kSettingsCap = 16u << 20;

std::mutex g_ReportLock;
std::function<void(const std::string&)> g_Report;
std::set<std::string> g_Reported;

void ReportOnce(const std::filesystem::path& file, const std::string& text)
{
    std::function<void(const std::string&)> report;
    {
        std::lock_guard lock(g_ReportLock);
        if (!g_Reported.insert(file.string()).second)
            return;
        report = g_Report;
    }
    if (report)
        report(text);
    else
        std::fprintf(stderr, "%s\n", text.c_str());
}

std::string ProblemText(const std::filesystem::path& file, const char* what, int code)
{
    return "Файл настроек " + file.string() + " " + what + ": " + platform::ErrorText(code);
}

} // namespace

void SetApplicationIdentity(const QString& program)
{
    QCoreApplication::setOrganizationName(QString::fromLatin1(kSettingsOrganisation));
    QCoreApplication::setApplicationName(program);
}

void SetSettingsReport(std::function<void(const std::string&)> report)
{
    std::lock_guard lock(g_ReportLock);
    g_Report = std::move(report);
}

std::filesystem::path SettingsFileOf(const QString& program)
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return std::filesystem::path(folder.toStdString()) / kSettingsOrganisation / (program.toStdString() + ".conf");
}

namespace platform::detail {

SettingsCopy::SettingsCopy(const QString& program) : m_File(SettingsFileOf(program))
{
    m_Copy = m_Folder.filePath(QStringLiteral("copy.conf"));
    RegularFileRead read = ReadRegularFile(m_File, kSettingsCap);
    struct stat own { };
    if (read) {
        m_Read = std::move(read.bytes);
        m_Writable = true;
    } else if (read.failure == RegularFileRead::Failure::Open && read.error == ENOENT &&
               ::lstat(m_File.c_str(), &own) != 0) {
        m_Writable = true; // not there yet
    } else {
        const int code = read.failure == RegularFileRead::Failure::Open && read.error == ENOENT ? FILE_E_LINK_TO_NOTHING
                                                                                                : read.error;
        ReportOnce(m_File, ProblemText(m_File, "не читается и не будет записан", code));
        m_Failed = true;
    }
    if (!m_Folder.isValid()) {
        m_Writable = false;
        m_Failed = true;
        return;
    }
    std::ofstream out(m_Copy.toStdString(), std::ios::binary | std::ios::trunc);
    out.write(m_Read.data(), static_cast<std::streamsize>(m_Read.size()));
}

bool SettingsCopy::WriteBack()
{
    if (!m_Writable)
        return false;
    const RegularFileRead copy = ReadRegularFile(m_Copy.toStdString(), kSettingsCap);
    if (!copy || copy.bytes == m_Read)
        return static_cast<bool>(copy);
    int error = MakeFolders(m_File.parent_path(), 0755);
    if (error == 0)
        error = ReplaceFileContent(m_File, copy.bytes);
    if (error != 0) {
        // Tried once: the file stays as it is for the rest of the run.
        m_Writable = false;
        m_Failed = true;
        ReportOnce(m_File, ProblemText(m_File, "не записан", error));
        return false;
    }
    m_Read = copy.bytes;
    return true;
}

} // namespace platform::detail

CZorvSettings::CZorvSettings(const QString& program)
    : SettingsCopy(program), QSettings(m_Copy, QSettings::IniFormat) { }

CZorvSettings::~CZorvSettings() { sync(); }

void CZorvSettings::sync()
{
    QSettings::sync();
    WriteBack();
}

QSettings::Status CZorvSettings::status() const { return m_Failed ? QSettings::AccessError : QSettings::status(); }

QString CZorvSettings::fileName() const { return QString::fromStdString(m_File.string()); }

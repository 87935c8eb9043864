#pragma once

// The settings store in place of the registry profile: organisation "ZORV", one section per
// program (the per-user configuration folder, ZORV/<program>.conf).
//
// Qt never opens the program's file: it is read through the platform's opener into a private
// copy that Qt works on, and what changed goes back through the one writer. A .conf that is
// not a regular file or a link to one (a folder, a named pipe, a device, a dangling link) or
// that cannot be read is taken as empty and never written; one the writer refuses (write
// protected) stays as it is. Either is said once per file and process.

#include <QSettings>
#include <QString>
#include <QTemporaryDir>

#include <filesystem>
#include <functional>
#include <string>

inline constexpr char kSettingsOrganisation[] = "ZORV";

// Names the running application: organisation "ZORV" and the program's name. The settings
// and the standard data folder (ZORV/<program>) follow from it.
void SetApplicationIdentity(const QString& program);

// Where a settings file that cannot be used is said: the program's log where it keeps one;
// standard error until this is set, and again after it is set to null.
void SetSettingsReport(std::function<void(const std::string&)> report);

// <the user's configuration folder>/ZORV/<program>.conf.
std::filesystem::path SettingsFileOf(const QString& program);

namespace platform::detail {

// The program's file read into a private copy, before Qt is given the copy.
class SettingsCopy {
protected:
    explicit SettingsCopy(const QString& program);
    // Writes the copy back when it differs from what was read. False when it could not be.
    bool WriteBack();

    std::filesystem::path m_File;
    QTemporaryDir m_Folder;
    QString m_Copy;
    std::string m_Read;
    bool m_Writable = false;
    bool m_Failed = false;
};

} // namespace platform::detail

// The program's settings.
class CZorvSettings final : private platform::detail::SettingsCopy, public QSettings {
public:
    explicit CZorvSettings(const QString& program);
    ~CZorvSettings() override;

    // Qt's sync of the copy, then the copy back to the program's file.
    void sync();
    // AccessError also when the program's file could not be written.
    QSettings::Status status() const;
    // The program's file, not the copy.
    QString fileName() const;
};

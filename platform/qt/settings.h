#pragma once

// The settings store in place of the registry profile: organisation "ZORV", one section per
// program (the per-user configuration folder, ZORV/<program>.conf).

#include <QSettings>
#include <QString>

inline constexpr char kSettingsOrganisation[] = "ZORV";

// Names the running application: organisation "ZORV" and the program's name. The settings
// and the standard data folder (ZORV/<program>) follow from it.
void SetApplicationIdentity(const QString& program);

// The program's settings.
class CZorvSettings final : public QSettings {
public:
    explicit CZorvSettings(const QString& program);
};

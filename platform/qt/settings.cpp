#include "platform/qt/settings.h"

#include <QCoreApplication>

void SetApplicationIdentity(const QString& program)
{
    QCoreApplication::setOrganizationName(QString::fromLatin1(kSettingsOrganisation));
    QCoreApplication::setApplicationName(program);
}

CZorvSettings::CZorvSettings(const QString& program)
    : QSettings(QSettings::NativeFormat, QSettings::UserScope, QString::fromLatin1(kSettingsOrganisation), program)
{
}

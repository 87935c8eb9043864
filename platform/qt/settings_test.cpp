#include "platform/qt/settings.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTest>

#include <pwd.h>
#include <unistd.h>

namespace {

// The home folder the system records for the user, whatever HOME says.
QString UsersOwnHome()
{
    const passwd* user = ::getpwuid(::getuid());
    return user ? QDir::cleanPath(QString::fromLocal8Bit(user->pw_dir)) : QString();
}

bool IsInside(const QString& path, const QString& folder)
{
    return QDir::cleanPath(path).startsWith(folder + QLatin1Char('/'));
}

// Whether the file is there, its size and change time.
QString FileState(const QString& path)
{
    const QFileInfo file(path);
    return file.exists() ? QStringLiteral("%1 %2").arg(file.size()).arg(file.lastModified().toMSecsSinceEpoch())
                         : QStringLiteral("none");
}

} // namespace

class SettingsTest : public QObject {
    Q_OBJECT
private slots:
    void aTestWritesItsSettingsInItsOwnHome()
    {
        const QString home = UsersOwnHome();
        QVERIFY(!home.isEmpty());
        const QString program = QStringLiteral("SettingsHomeCheck");
        const QString realConfig = home + QStringLiteral("/.config");
        const QString realFile = realConfig + QStringLiteral("/ZORV/") + program + QStringLiteral(".conf");
        const QString before = FileState(realFile);

        CZorvSettings settings(program);
        // Checked before anything is written, so a run without its own home changes nothing.
        QVERIFY2(!IsInside(settings.fileName(), realConfig), qPrintable(settings.fileName()));
        QVERIFY2(IsInside(settings.fileName(), QDir::cleanPath(qEnvironmentVariable("XDG_CONFIG_HOME"))),
                 qPrintable(settings.fileName()));
        // The user's own folders, not the home as a whole: a build tree may well lie in it.
        const struct {
            QStandardPaths::StandardLocation location;
            QString own;
        } folders[] = {
            {QStandardPaths::GenericConfigLocation, realConfig},
            {QStandardPaths::GenericDataLocation, home + QStringLiteral("/.local/share")},
            {QStandardPaths::GenericCacheLocation, home + QStringLiteral("/.cache")},
        };
        for (const auto& [location, own] : folders) {
            const QString folder = QDir::cleanPath(QStandardPaths::writableLocation(location));
            QVERIFY2(folder != own && !IsInside(folder, own) && folder != home, qPrintable(folder));
        }

        settings.setValue(QStringLiteral("WindowsPos"), QStringLiteral("800,120,0,680"));
        settings.sync();
        QCOMPARE(settings.status(), QSettings::NoError);
        QVERIFY(QFileInfo::exists(settings.fileName()));
        QCOMPARE(FileState(realFile), before);
    }
};

QTEST_GUILESS_MAIN(SettingsTest)
#include "settings_test.moc"

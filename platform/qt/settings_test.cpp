#include "platform/qt/settings.h"

#include "platform/error_text.h"
#include "platform/testsupport/target_kinds.h"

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

    // The program's .conf as every kind of target: read when it is a regular file (or a link
    // to one), written back through the writer only where the writer takes it, said once
    // where not; Qt never opens it, so a pipe never blocks and nothing around it changes.
    void everyKindOfSettingsFileIsReadAndWrittenOnlyAsARegularFile()
    {
        using platform::testing::TargetKind;
        const platform::testing::ScopedTempDir base("settings_kinds_");
        const QByteArray home = qgetenv("XDG_CONFIG_HOME");
        std::vector<std::string> said;
        SetSettingsReport([&said](const std::string& text) { said.push_back(text); });
        const std::string old = "[General]\nKey=old\n";
        const std::string changed = "[General]\nKey=new\n";
        int number = 0;
        for (const auto& [kind, name] : platform::testing::kTargetKinds) {
            const platform::testing::TargetOfKind target(kind, base.Path(), "Check.conf", old);
            if (!target.Available() || target.Name() != target.Folder() / "Check.conf")
                continue;
            // <configuration>/ZORV leads to the case's folder.
            const std::filesystem::path config = base.Path() / ("config" + std::to_string(++number));
            std::filesystem::create_directories(config);
            std::filesystem::create_directory_symlink(target.Folder(), config / kSettingsOrganisation);
            qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(config.string()));
            const bool readable = platform::testing::ReadRefusalOf(kind, platform::testing::RunsAsRoot()) == 0;
            const bool written =
                (readable || kind == TargetKind::Missing) && platform::testing::ReplaceRefusalOf(kind) == 0;
            said.clear();
            for (int round = 0; round < 2; ++round) {
                CZorvSettings settings(QStringLiteral("Check"));
                QCOMPARE(settings.fileName(), QString::fromStdString((config / "ZORV" / "Check.conf").string()));
                const QString expected = round == 1 && written ? "new" : readable ? "old" : "";
                QVERIFY2(settings.value("Key").toString() == expected, name);
                settings.setValue("Key", "new");
                settings.sync();
                QVERIFY2((settings.status() == QSettings::NoError) == written, name);
            }
            QVERIFY2(target.State() ==
                         target.Expected(written ? std::optional<std::string_view>(changed) : std::nullopt),
                     qPrintable(QString::fromStdString(std::string(name) + "\n" + target.State())));
            QVERIFY2(said.size() == (written ? 0u : 1u), name);
            if (!said.empty())
                QVERIFY2(said.front().find((config / "ZORV" / "Check.conf").string()) != std::string::npos,
                         said.front().c_str());
        }
        SetSettingsReport(nullptr);
        qputenv("XDG_CONFIG_HOME", home);
    }
};

QTEST_GUILESS_MAIN(SettingsTest)
#include "settings_test.moc"

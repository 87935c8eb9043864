#include "platform/qt/widget_map.h"

#include "platform/error_text.h"
#include "platform/testsupport/target_kinds.h"
#include "platform/testsupport/test_dir.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>

class WidgetMapTest : public QObject {
    Q_OBJECT
private slots:
    // The map over every kind of name: the regular file it leads to gets the map; what the
    // writer refuses keeps the old file and gives its code; nothing around is touched.
    void mapOverEveryKindOfTarget()
    {
        QPushButton button(QStringLiteral("Связь"));
        button.setObjectName(QStringLiteral("connect"));
        button.show();
        QVERIFY(QTest::qWaitForWindowExposed(&button));
        const QByteArray map = platform::qt::WidgetMap::Describe().toUtf8();
        QVERIFY(map.contains("connect"));
        const platform::testing::ScopedTempDir baseTemp("widget_map_");
        const std::filesystem::path base = baseTemp.Path();
        for (const auto& [kind, name] : platform::testing::kTargetKinds) {
            const platform::testing::TargetOfKind target(kind, base, "map.txt", "old map\n");
            if (!target.Available())
                continue;
            const int refusal = platform::testing::ReplaceRefusalOf(kind);
            platform::qt::WidgetMap writer(QString::fromStdString(target.Name().string()));
            const int got = writer.Write();
            QVERIFY2(got == refusal,
                     qPrintable(QStringLiteral("%1: %2").arg(QString::fromUtf8(name),
                                                             QString::fromStdString(platform::ErrorText(got)))));
            const std::string expected =
                target.Expected(refusal == 0 ? std::optional<std::string>(map.toStdString()) : std::nullopt);
            QVERIFY2(target.State() == expected, name);
        }
    }
};

QTEST_MAIN(WidgetMapTest)
#include "widget_map_test.moc"

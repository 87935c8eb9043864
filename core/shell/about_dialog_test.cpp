#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "core/shell/about_dialog.h"

class AboutDialogTest : public QObject {
    Q_OBJECT

private slots:
    void showsCaptionLineIconAndVersion()
    {
        CAboutDlg about(nullptr, "About Sollix", QIcon(), "Загрузка/выгрузка NVRAM", {1, 2, 30, 40000});
        QCOMPARE(about.windowTitle(), QString("About Sollix"));
        QCOMPARE(about.findChild<QLabel*>("line")->text(), QString("Загрузка/выгрузка NVRAM"));
        auto* version = about.findChild<QLineEdit*>("version");
        QCOMPARE(version->text(), QString("1.2.30.40000"));
        QVERIFY(version->isReadOnly());
        QVERIFY(!about.findChild<QLabel*>("icon")->pixmap().isNull());
    }

    void okCloses()
    {
        CAboutDlg about(nullptr, "About", QIcon(), "", {});
        about.show();
        auto* ok = about.findChild<QPushButton*>();
        QVERIFY(ok != nullptr);
        QTest::mouseClick(ok, Qt::LeftButton);
        QCOMPARE(about.result(), int(QDialog::Accepted));
        QVERIFY(!about.isVisible());
    }
};

QTEST_MAIN(AboutDialogTest)
#include "about_dialog_test.moc"

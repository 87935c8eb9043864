// The file dialog's detail view shows every column's text whole: the type of a file and its
// date are not cut to "pla…ent" and "17.12.2…6 18:20", once the folder's entries are in. Its
// columns speak Russian whatever the locale, also where the dialog lists through a filter of its own.

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QTest>
#include <QTreeView>

#include "core/shell/file_dialog.h"
#include "platform/qt/program_application.h"
#include "platform/qt/qt_texts_check.h"
#include "platform/testsupport/test_dir.h"

class FileDialogTest : public QObject {
    Q_OBJECT

private slots:
    void columnsShowTheirTextsWhole()
    {
        platform::testing::ScopedTempDir dir("file_dialog");
        for (const char* name : {"notes.txt", "node.N37", "a file with a rather long name.bin"}) {
            QFile file(QString::fromStdString((dir.Path() / name).string()));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("0123456789");
        }
        QFileDialog dialog(nullptr, "t", QString::fromStdString(dir.Path().string()));
        dialog.setOption(QFileDialog::DontUseNativeDialog, true);
        dialog.setViewMode(QFileDialog::Detail);
        shell::FitColumns(dialog);
        dialog.resize(480, 360); // as small as a window manager may open it
        dialog.show();
        QTreeView* view = dialog.findChild<QTreeView*>();
        QVERIFY(view != nullptr);
        QTRY_VERIFY(view->model()->rowCount(view->rootIndex()) == 3);
        QCoreApplication::processEvents();
        QHeaderView* header = view->header();
        QVERIFY(header->count() >= 4);
        for (int column = 1; column < header->count(); ++column) {
            const int needed = static_cast<QAbstractItemView*>(view)->sizeHintForColumn(column);
            QTRY_VERIFY2(
                header->sectionSize(column) >= needed,
                qPrintable(QString("column %1: %2 < %3").arg(column).arg(header->sectionSize(column)).arg(needed)));
        }
        // The name column keeps room beside them.
        QVERIFY(header->sectionSize(0) >= 100);
    }

    void columnsSpeakRussian_data()
    {
        QTest::addColumn<QString>("hiddenSuffix");
        QTest::newRow("every file listed") << QString();
        QTest::newRow("a suffix hidden") << QStringLiteral(".partial");
    }
    void columnsSpeakRussian()
    {
        QFETCH(QString, hiddenSuffix);
        const QStringList mismatches = platform::qt::testing::RussianFileDialogMismatches([&](const QString& folder) {
            shell::FileDialogRequest request;
            request.title = QStringLiteral("Открыть");
            request.folder = folder;
            request.hiddenSuffix = hiddenSuffix;
            shell::ChooseFile(nullptr, request);
        });
        QVERIFY2(mismatches.isEmpty(), qPrintable(mismatches.join("; ")));
    }
};

int main(int argc, char** argv)
{
    platform::qt::ProgramApplication app(argc, argv);
    FileDialogTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "file_dialog_test.moc"

// The file dialog's detail view shows every column's text whole: the type of a file and its
// date are not cut to "pla…ent" and "17.12.2…6 18:20", once the folder's entries are in. Its
// columns speak Russian whatever the locale, also where the dialog lists through a filter of its own.

#include <QApplication>
#include <QDateTime>
#include <QDir>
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

    // The entries come as the dialog's own model orders them: by name with the folders first,
    // by date as the dates go (not as their texts sort), also through a filter of the dialog's,
    // which leaves out the files of the hidden suffix.
    void entriesComeInTheirOwnOrder_data()
    {
        QTest::addColumn<QString>("hiddenSuffix");
        QTest::addColumn<QStringList>("byName");
        QTest::addColumn<QStringList>("byDate");
        QTest::newRow("every file listed") << QString() << QStringList{"sub", "a_new.bin", "b_old.bin", "c.bin.partial"}
                                           << QStringList{"b_old.bin", "a_new.bin", "c.bin.partial", "sub"};
        QTest::newRow("a suffix hidden") << QStringLiteral(".partial") << QStringList{"sub", "a_new.bin", "b_old.bin"}
                                         << QStringList{"b_old.bin", "a_new.bin", "sub"};
    }
    void entriesComeInTheirOwnOrder()
    {
        QFETCH(QString, hiddenSuffix);
        QFETCH(QStringList, byName);
        QFETCH(QStringList, byDate);
        platform::testing::ScopedTempDir dir("file_dialog_order");
        const QString folder = QString::fromStdString(dir.Path().string());
        const auto write = [&](const QString& name, qint64 size, QDate date) {
            QFile file(folder + "/" + name);
            return file.open(QIODevice::WriteOnly) && file.write(QByteArray(size, 'x')) == size && file.flush() &&
                file.setFileTime(QDateTime(date, QTime(12, 0)), QFileDevice::FileModificationTime);
        };
        QVERIFY(write("a_new.bin", 900, QDate(2024, 1, 2)));
        QVERIFY(write("b_old.bin", 10000, QDate(2023, 12, 31)));
        QVERIFY(write("c.bin.partial", 30, QDate(2024, 6, 1)));
        QVERIFY(QDir(folder).mkdir("sub"));
        QStringList listedByName;
        QStringList listedByDate;
        const auto names = [](const QTreeView& view) {
            QStringList listed;
            const QAbstractItemModel* model = view.model();
            for (int row = 0; row < model->rowCount(view.rootIndex()); ++row)
                listed << model->index(row, 0, view.rootIndex()).data().toString();
            return listed;
        };
        const bool shown = platform::qt::testing::WhileModal(
            [&] {
                shell::FileDialogRequest request;
                request.folder = folder;
                request.hiddenSuffix = hiddenSuffix;
                shell::ChooseFile(nullptr, request);
            },
            [&](QWidget& window) {
                auto* view = window.findChild<QTreeView*>();
                if (view == nullptr || names(*view).size() != byName.size())
                    return false;
                const QModelIndex root = view->rootIndex();
                for (int row = 0; row < byName.size(); ++row)
                    if (view->model()->index(row, 3, root).data().toString().isEmpty())
                        return false;
                return true;
            },
            [&](QWidget& window) {
                // As a click on the column's header sorts.
                auto* view = window.findChild<QTreeView*>();
                view->sortByColumn(0, Qt::AscendingOrder);
                listedByName = names(*view);
                view->sortByColumn(3, Qt::AscendingOrder);
                listedByDate = names(*view);
            });
        QVERIFY(shown);
        QCOMPARE(listedByName, byName);
        QCOMPARE(listedByDate, byDate);
    }
};

int main(int argc, char** argv)
{
    platform::qt::ProgramApplication app(argc, argv);
    FileDialogTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "file_dialog_test.moc"

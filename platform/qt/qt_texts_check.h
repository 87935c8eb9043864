#pragma once

// Test support: what Qt's own windows show, read from a real question box and a real file
// dialog while they are open.

#include <QAbstractItemModel>
#include <QApplication>
#include <QDateTime>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QMap>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <chrono>
#include <functional>

namespace platform::qt::testing {

// Runs `open`, which shows a modal window and returns once it is closed. When the window is
// up and `ready` holds for it, `look` reads it and the window is closed. False when it was
// never ready (the window is closed after 20 s then, so that the test fails instead of hanging).
inline bool WhileModal(const std::function<void()>& open, const std::function<bool(QWidget&)>& ready,
                       const std::function<void(QWidget&)>& look)
{
    bool looked = false;
    QElapsedTimer waited;
    waited.start();
    QTimer poll;
    poll.setInterval(std::chrono::milliseconds(10));
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || !modal->isVisible())
            return;
        looked = ready(*modal);
        if (!looked && waited.elapsed() < 20000)
            return;
        poll.stop();
        if (looked)
            look(*modal);
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
    });
    poll.start();
    open();
    return looked;
}

inline QStringList Sorted(QStringList texts)
{
    std::sort(texts.begin(), texts.end());
    return texts;
}

inline QStringList ButtonTexts(const QWidget& window)
{
    QStringList texts;
    for (const QPushButton* button : window.findChildren<QPushButton*>())
        if (button->isVisibleTo(&window))
            texts << button->text();
    return Sorted(texts);
}

// The buttons of a standard question box asking Yes, No or Cancel, sorted.
inline QStringList QuestionBoxButtons()
{
    QStringList texts;
    const bool shown = WhileModal(
        [] {
            QMessageBox::question(nullptr, QStringLiteral("Вопрос"), QStringLiteral("Сохранить?"),
                                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        },
        [](QWidget& window) { return qobject_cast<QMessageBox*>(&window) != nullptr; },
        [&](QWidget& window) { texts = ButtonTexts(window); });
    return shown ? texts : QStringList{QStringLiteral("(no question box)")};
}

struct FileDialogTexts {
    QStringList buttons;
    QStringList headers;
    // Each entry's columns after its name.
    QMap<QString, QStringList> rows;
};

// Opens a modal open-file dialog on `folder` and returns once it is closed.
using OpenFileDialog = std::function<void(const QString& folder)>;

inline void QtOpenFileDialog(const QString& folder)
{
    QFileDialog::getOpenFileName(nullptr, QStringLiteral("Открыть"), folder);
}

// What the open-file dialog shows in `folder` once it lists every name of `names`.
inline FileDialogTexts OpenFileDialogIn(const QString& folder, const QStringList& names,
                                        const OpenFileDialog& open = QtOpenFileDialog)
{
    FileDialogTexts seen;
    const auto read = [&](QWidget& window) {
        seen = {};
        seen.buttons = ButtonTexts(window);
        const auto* view = window.findChild<QTreeView*>();
        if (view == nullptr)
            return;
        const QAbstractItemModel* model = view->model();
        for (int column = 0; column < model->columnCount(); ++column)
            seen.headers << model->headerData(column, Qt::Horizontal).toString();
        const QModelIndex root = view->rootIndex();
        for (int row = 0; row < model->rowCount(root); ++row) {
            QStringList columns;
            for (int column = 1; column < model->columnCount(root); ++column)
                columns << model->index(row, column, root).data().toString();
            seen.rows.insert(model->index(row, 0, root).data().toString(), columns);
        }
    };
    WhileModal([&] { open(folder); },
               [&](QWidget& window) {
                   if (qobject_cast<QFileDialog*>(&window) == nullptr)
                       return false;
                   read(window);
                   return std::all_of(names.begin(), names.end(), [&](const QString& name) {
                       return seen.rows.contains(name) && !seen.rows[name].value(2).isEmpty();
                   });
               },
               read);
    return seen;
}

// What differs from Russian in the open-file dialog over a folder with a small file of a fixed
// date, a larger one, a text file and a subfolder: "what: got, expected" lines, none when all is
// Russian. The text file's type is the one the system's list of file types gives in Russian.
inline QStringList RussianFileDialogMismatches(const OpenFileDialog& open = QtOpenFileDialog)
{
    QTemporaryDir folder;
    const auto write = [&](const QString& name, qint64 size) {
        QFile file(folder.filePath(name));
        return file.open(QIODevice::WriteOnly) && file.write(QByteArray(size, 'x')) == size && file.flush() &&
            file.setFileTime(QDateTime(QDate(2024, 4, 3), QTime(6, 5)), QFileDevice::FileModificationTime);
    };
    if (!folder.isValid() || !write(QStringLiteral("small.bin"), 196) || !write(QStringLiteral("bigger.bin"), 1800) ||
        !write(QStringLiteral("notes.txt"), 10) || !QDir(folder.path()).mkdir(QStringLiteral("sub")))
        return {QStringLiteral("cannot fill a folder")};
    const FileDialogTexts seen = OpenFileDialogIn(folder.path(), {"small.bin", "bigger.bin", "notes.txt", "sub"}, open);
    struct Expected {
        const char* what;
        QString got;
        QString want;
    };
    const Expected expected[] = {
        {"buttons", seen.buttons.join('|'), QStringLiteral("&Открыть|Отмена")},
        {"headers", seen.headers.join('|'), QStringLiteral("Имя|Размер|Тип|Дата изменения")},
        {"small file's size", seen.rows.value("small.bin").value(0), QStringLiteral("196 байт")},
        {"small file's date", seen.rows.value("small.bin").value(2), QStringLiteral("03.04.2024 06:05")},
        {"larger file's size", seen.rows.value("bigger.bin").value(0), QStringLiteral("1,76 кБ")},
        {"folder's size", seen.rows.value("sub").value(0), QString()},
        {"folder's type", seen.rows.value("sub").value(1), QStringLiteral("Папка")},
        {"text file's type", seen.rows.value("notes.txt").value(1), QStringLiteral("Текстовый документ")},
    };
    QStringList mismatches;
    for (const Expected& e : expected)
        if (e.got != e.want)
            mismatches << QStringLiteral("%1: \"%2\", not \"%3\"").arg(e.what, e.got, e.want);
    return mismatches;
}

} // namespace platform::qt::testing

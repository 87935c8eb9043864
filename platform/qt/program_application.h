#pragma once

#include <QApplication>
#include <QHash>
#include <QString>
#include <QTranslator>
#include <QVariant>

class QFileSystemModel;
class QModelIndex;

namespace platform::qt {

// The Qt application of every program: from its construction, before the program shows or
// asks anything, Qt's own texts speak Russian: the standard buttons ("Да", "Нет", "Отмена"),
// the file dialog's labels, and its sizes, types and dates ("196 байт", "1,76 кБ", "Папка",
// "Текстовый документ", "16.12.2026 23:21").
class ProgramApplication : public QApplication {
public:
    ProgramApplication(int& argc, char** argv);
    ~ProgramApplication() override;

    // False when Qt's Russian translation (qtbase_ru.qm) was not found: Qt's texts stay English.
    bool QtTextsInRussian() const noexcept { return m_QtTextsInstalled; }

private:
    QTranslator m_QtTexts;
    bool m_QtTextsInstalled = false;
    QObject* m_FileDialogs = nullptr;
};

// The texts of a file dialog's columns after the name, in Russian whatever the locale: a file's
// size, its type as the system's file types name it in Russian, a folder's "Папка", the date.
// Every model a file dialog lists its entries through takes them from here.
class FileColumnTexts {
public:
    // What `source`, an index of `files`, shows; null where the model's own text stays.
    QVariant Text(const QFileSystemModel& files, const QModelIndex& source) const;

private:
    mutable QHash<QString, QString> m_Types; // a file's Russian type, by its path
};

// A file's size as the file dialog shows it: "196 байт", "1,76 кБ", "2,86 МБ".
QString FileSizeText(qint64 bytes);

} // namespace platform::qt

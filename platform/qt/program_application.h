#pragma once

#include <QApplication>
#include <QTranslator>

namespace platform::qt {

// The Qt application of every program: from its construction, before the program shows or
// asks anything, Qt's own texts speak Russian: the standard buttons ("Да", "Нет", "Отмена"),
// the file dialog's labels, and its sizes and dates ("196 байт", "1,76 кБ", "16.12.2026 23:21").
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

// A file's size as the file dialog shows it: "196 байт", "1,76 кБ", "2,86 МБ".
QString FileSizeText(qint64 bytes);

} // namespace platform::qt

#include "platform/qt/program_application.h"

#include "platform/number_words.h"

#include <QDateTime>
#include <QEvent>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QIdentityProxyModel>
#include <QLibraryInfo>
#include <QLocale>

namespace platform::qt {

namespace {

QLocale Russian() { return QLocale(QLocale::Russian, QLocale::Russia); }

// The columns of QFileSystemModel that it formats by the system locale, in Russian whatever
// the locale: size, type of a folder, date.
class RussianFileColumns final : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex& index, int role) const override
    {
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (files == nullptr || role != Qt::DisplayRole)
            return QIdentityProxyModel::data(index, role);
        const QModelIndex source = mapToSource(index);
        switch (index.column()) {
        case 1:
            return files->isDir(source) ? QString() : FileSizeText(files->size(source));
        case 2:
            return files->isDir(source) ? QStringLiteral("Папка") : QIdentityProxyModel::data(index, role);
        case 3:
            return Russian().toString(files->lastModified(source), QLocale::ShortFormat);
        default:
            return QIdentityProxyModel::data(index, role);
        }
    }
};

// Gives every file dialog the Russian columns before it is first shown.
class FileDialogColumns final : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Polish) {
            auto* dialog = qobject_cast<QFileDialog*>(watched);
            if (dialog != nullptr && dialog->proxyModel() == nullptr)
                dialog->setProxyModel(new RussianFileColumns(dialog));
        }
        return false;
    }
};

} // namespace

ProgramApplication::ProgramApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    if (m_QtTexts.load(Russian(), QStringLiteral("qtbase"), QStringLiteral("_"),
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        m_QtTextsInstalled = installTranslator(&m_QtTexts);
    m_FileDialogs = new FileDialogColumns(this);
    installEventFilter(m_FileDialogs);
}

ProgramApplication::~ProgramApplication()
{
    removeEventFilter(m_FileDialogs);
    if (m_QtTextsInstalled)
        removeTranslator(&m_QtTexts);
}

QString FileSizeText(qint64 bytes)
{
    if (bytes < 1024)
        return QString::fromStdString(CountText(bytes, CountedWord::Byte));
    return Russian().formattedDataSize(bytes, 2, QLocale::DataSizeTraditionalFormat);
}

} // namespace platform::qt

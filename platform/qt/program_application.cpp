#include "platform/qt/program_application.h"

#include "platform/number_words.h"

#include <QDateTime>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QIdentityProxyModel>
#include <QLibraryInfo>
#include <QLocale>
#include <QMimeDatabase>
#include <QStandardPaths>
#include <QXmlStreamReader>

namespace platform::qt {

namespace {

QLocale Russian() { return QLocale(QLocale::Russian, QLocale::Russia); }

// The Russian name of a file type from the system's list of file types; empty when it has none.
QString RussianTypeName(const QString& type)
{
    static QHash<QString, QString> names; // the user-interface thread only
    if (const auto known = names.constFind(type); known != names.constEnd())
        return *known;
    QString name;
    const QString entry = QStringLiteral("mime/%1.xml").arg(type);
    for (const QString& path : QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, entry)) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        QXmlStreamReader xml(&file);
        while (name.isEmpty() && !xml.atEnd())
            if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("comment") &&
                xml.attributes().value(QLatin1String("xml:lang")) == QLatin1String("ru"))
                name = xml.readElementText().trimmed();
        if (!name.isEmpty())
            break;
    }
    names.insert(type, name);
    return name;
}

// The columns of QFileSystemModel that it formats by the system locale, in Russian.
class RussianFileColumns final : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex& index, int role) const override
    {
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (files != nullptr && role == Qt::DisplayRole)
            if (QVariant text = m_Texts.Text(*files, mapToSource(index)); !text.isNull())
                return text;
        return QIdentityProxyModel::data(index, role);
    }

private:
    FileColumnTexts m_Texts;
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

QVariant FileColumnTexts::Text(const QFileSystemModel& files, const QModelIndex& source) const
{
    switch (source.column()) {
    case 1:
        return files.isDir(source) ? QString() : FileSizeText(files.size(source));
    case 2: {
        if (files.isDir(source))
            return QStringLiteral("Папка");
        const QString path = files.filePath(source);
        auto known = m_Types.constFind(path);
        if (known == m_Types.constEnd())
            known =
                m_Types.insert(path, RussianTypeName(QMimeDatabase().mimeTypeForFile(files.fileInfo(source)).name()));
        return known->isEmpty() ? QVariant() : QVariant(*known);
    }
    case 3:
        return Russian().toString(files.lastModified(source), QLocale::ShortFormat);
    default:
        return {};
    }
}

QString FileSizeText(qint64 bytes)
{
    if (bytes < 1024)
        return QString::fromStdString(CountText(bytes, CountedWord::Byte));
    return Russian().formattedDataSize(bytes, 2, QLocale::DataSizeTraditionalFormat);
}

} // namespace platform::qt

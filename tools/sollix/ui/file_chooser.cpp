#include "tools/sollix/ui/file_chooser.h"

#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QSortFilterProxyModel>

namespace {

// Leaves out the files whose names end in the hidden suffix; folders stay.
class CHiddenSuffixFilter final : public QSortFilterProxyModel {
public:
    CHiddenSuffixFilter(QString suffix, QObject* parent)
        : QSortFilterProxyModel(parent), m_Suffix(std::move(suffix)) { }

protected:
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override
    {
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        const QModelIndex index = sourceModel()->index(row, 0, parent);
        if (files == nullptr || files->isDir(index))
            return true;
        return !files->fileName(index).endsWith(m_Suffix);
    }

private:
    QString m_Suffix;
};

} // namespace

std::optional<QString> CQtFileChooser::Choose(QWidget* parent, const FileChoice& choice)
{
    // Only the offered name filter; the current folder of the process stays as it is.
    QFileDialog dialog(parent, choice.title, choice.folder, choice.filterLabel);
    dialog.setAcceptMode(choice.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(choice.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    // The window asks about the file it will write, its suffix added, once it is checked.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    if (!choice.hidden.isEmpty()) {
        // A proxy model takes effect only in Qt's own dialog.
        dialog.setOption(QFileDialog::DontUseNativeDialog, true);
        dialog.setProxyModel(new CHiddenSuffixFilter(choice.hidden, &dialog));
    }
    if (choice.save && !choice.fileName.isEmpty())
        dialog.selectFile(QDir(choice.folder).filePath(choice.fileName));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().front();
}

CScriptedFileChooser::CScriptedFileChooser(std::vector<std::string> paths) : m_Paths(paths.begin(), paths.end()) { }

std::optional<QString> CScriptedFileChooser::Choose(QWidget*, const FileChoice& choice)
{
    m_Asked.push_back(choice);
    if (m_Paths.empty())
        return std::nullopt;
    const std::string path = m_Paths.front();
    m_Paths.pop_front();
    if (path.empty())
        return std::nullopt;
    if (path == "default")
        return QDir(choice.folder).filePath(choice.fileName);
    return QString::fromStdString(path);
}

#include "tools/sollix/ui/file_chooser.h"

#include "core/shell/file_dialog.h"

#include <QDir>
#include <QFileDialog>

std::optional<QString> CQtFileChooser::Choose(QWidget* parent, const FileChoice& choice)
{
    // Only the offered name filter; the current folder of the process stays as it is. The
    // window asks about the file it will write, its suffix added, once it is checked.
    shell::FileDialogRequest request;
    request.title = choice.title;
    request.folder = choice.folder;
    request.fileName = choice.fileName;
    request.filter = choice.filterLabel;
    request.save = choice.save;
    request.options = QFileDialog::DontConfirmOverwrite;
    request.hiddenSuffix = choice.hidden;
    return shell::ChooseFile(parent, request);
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

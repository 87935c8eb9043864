#pragma once

// The file dialogs of the desktop programs: one way to open them, with the detail view's
// columns wide enough for their texts (a type such as "Текстовый документ" and a whole
// date), whatever the window manager gives the dialog.

#include <QFileDialog>
#include <QString>

#include <optional>

namespace shell {

struct FileDialogRequest {
    QString title;
    QString folder;   // where the dialog opens
    QString fileName; // proposed name (save)
    QString filter;   // name filters, ";;" between them; empty: every file
    bool save = false;
    QFileDialog::Options options = {};
    // Files whose names end so are not listed (folders are); Qt's own dialog is used then.
    QString hiddenSuffix;
};

// The chosen path; nullopt when the user cancelled.
std::optional<QString> ChooseFile(QWidget* parent, const FileDialogRequest& request);

// Widens the columns of `dialog`'s detail view to their texts as the folder's entries come,
// and the dialog to its columns. Nothing for a dialog the platform draws itself.
void FitColumns(QFileDialog& dialog);

} // namespace shell

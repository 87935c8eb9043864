#include "core/shell/file_dialog.h"

#include <QAbstractItemModel>
#include <QDir>
#include <QHeaderView>
#include <QTreeView>

#include <algorithm>

namespace shell {

namespace {

// Room for the name column beside the others, and the dialog's frame and side bar.
constexpr int kNameRoom = 240;
constexpr int kSideRoom = 220;

void FitView(QFileDialog& dialog, QTreeView& view)
{
    QHeaderView* header = view.header();
    if (header->count() == 0)
        return;
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    int others = 0;
    for (int column = 1; column < header->count(); ++column) {
        header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
        others +=
            std::max(static_cast<QAbstractItemView&>(view).sizeHintForColumn(column), header->sectionSizeHint(column));
    }
    const int wanted = others + kNameRoom + kSideRoom;
    if (dialog.width() < wanted)
        dialog.resize(wanted, dialog.height());
    dialog.setMinimumWidth(std::max(dialog.minimumWidth(), wanted));
}

} // namespace

void FitColumns(QFileDialog& dialog)
{
    for (QTreeView* view : dialog.findChildren<QTreeView*>()) {
        FitView(dialog, *view);
        if (QAbstractItemModel* model = view->model()) {
            // The folder's entries come after the dialog opens: fit again as they do.
            QObject::connect(model, &QAbstractItemModel::rowsInserted, &dialog,
                             [&dialog, view] { FitView(dialog, *view); });
            QObject::connect(model, &QAbstractItemModel::layoutChanged, &dialog,
                             [&dialog, view] { FitView(dialog, *view); });
        }
    }
}

std::optional<QString> ChooseFile(QWidget* parent, const FileDialogRequest& request)
{
    QFileDialog dialog(parent, request.title, request.folder, request.filter);
    dialog.setOptions(request.options);
    dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(request.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (request.save && !request.fileName.isEmpty())
        dialog.selectFile(QDir(request.folder).filePath(request.fileName));
    FitColumns(dialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().front();
}

} // namespace shell

#include "core/shell/file_dialog.h"

#include "platform/qt/program_application.h"

#include <QAbstractItemModel>
#include <QDir>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QSortFilterProxyModel>
#include <QTreeView>

#include <algorithm>
#include <utility>

namespace shell {

namespace {

// Leaves out the files whose names end in the hidden suffix; folders stay. In the place of the
// program's own model of the dialog, it shows the columns in Russian as that does.
class CHiddenSuffixFilter final : public QSortFilterProxyModel {
public:
    CHiddenSuffixFilter(QString suffix, QObject* parent)
        : QSortFilterProxyModel(parent), m_Suffix(std::move(suffix)) { }

    QVariant data(const QModelIndex& index, int role) const override
    {
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (files != nullptr && role == Qt::DisplayRole)
            if (QVariant text = m_Texts.Text(*files, mapToSource(index)); !text.isNull())
                return text;
        return QSortFilterProxyModel::data(index, role);
    }

    // The dialog's own model sorts, folders first and sizes and dates by their values, not by
    // their texts; the filter keeps its order.
    void sort(int column, Qt::SortOrder order) override
    {
        if (QAbstractItemModel* files = sourceModel())
            files->sort(column, order);
    }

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
    platform::qt::FileColumnTexts m_Texts;
};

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
    if (!request.hiddenSuffix.isEmpty()) {
        // A proxy model takes effect only in Qt's own dialog.
        dialog.setOption(QFileDialog::DontUseNativeDialog, true);
        dialog.setProxyModel(new CHiddenSuffixFilter(request.hiddenSuffix, &dialog));
    }
    if (request.save && !request.fileName.isEmpty())
        dialog.selectFile(QDir(request.folder).filePath(request.fileName));
    FitColumns(dialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().front();
}

} // namespace shell

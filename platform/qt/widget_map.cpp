#include "platform/qt/widget_map.h"

#include "platform/file_writer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QTreeWidget>
#include <QWidget>
#include <QWindow>

namespace platform::qt {
namespace {

QString Clean(QString text) { return text.replace('\t', ' ').replace('\n', ' '); }

QString Place(const QWidget& widget, const QRect& local)
{
    const QPoint topLeft = widget.mapToGlobal(local.topLeft());
    return QString("%1 %2 %3 %4").arg(topLeft.x()).arg(topLeft.y()).arg(local.width()).arg(local.height());
}

QString TextOf(const QWidget& widget)
{
    if (const auto* button = qobject_cast<const QAbstractButton*>(&widget))
        return button->text();
    if (const auto* edit = qobject_cast<const QLineEdit*>(&widget))
        return edit->text();
    if (const auto* combo = qobject_cast<const QComboBox*>(&widget))
        return combo->currentText();
    if (const auto* label = qobject_cast<const QLabel*>(&widget))
        return label->text();
    if (const auto* panel = qobject_cast<const QPlainTextEdit*>(&widget))
        return panel->toPlainText().replace('\n', '|');
    // A rich-text view (a box's text scrolled in place of its label) reads as the label would.
    if (const auto* view = qobject_cast<const QTextEdit*>(&widget))
        return view->toPlainText();
    return {};
}

void AddRows(QStringList& lines, const QString& title, const QTreeWidget& tree, QTreeWidgetItem* item, int depth)
{
    for (int i = 0; i < item->childCount(); ++i) {
        QTreeWidgetItem* child = item->child(i);
        const QRect rect = tree.visualItemRect(child);
        if (!rect.isEmpty())
            lines << QString("row\t%1\t%2\t%3\t%4\t%5")
                         .arg(Clean(title), tree.objectName())
                         .arg(depth)
                         .arg(Clean(child->text(0)), Place(*tree.viewport(), rect));
        if (child->isExpanded())
            AddRows(lines, title, tree, child, depth + 1);
    }
}

} // namespace

WidgetMap::WidgetMap(QString path, QObject* parent) : QObject(parent), m_Path(std::move(path))
{
    connect(&m_Timer, &QTimer::timeout, this, &WidgetMap::Write);
    m_Timer.start(100);
}

QString WidgetMap::Describe()
{
    QStringList lines;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        // A window is on the screen, and takes clicks, once the server has shown it.
        if (!window->isVisible() || window->windowHandle() == nullptr || !window->windowHandle()->isExposed())
            continue;
        const QString title = window->windowTitle();
        lines << QString("window\t%1\t%2\t%3\t%4")
                     .arg(Clean(title), window->metaObject()->className(), window->objectName(),
                          Place(*window, window->rect()));
        for (QWidget* child : window->findChildren<QWidget*>()) {
            if (!child->isVisibleTo(window) || child->window() != window)
                continue;
            const bool control = qobject_cast<QAbstractButton*>(child) || qobject_cast<QLineEdit*>(child) ||
                qobject_cast<QComboBox*>(child) || qobject_cast<QLabel*>(child) ||
                qobject_cast<QPlainTextEdit*>(child) || qobject_cast<QTextEdit*>(child);
            if (control)
                lines << QString("control\t%1\t%2\t%3\t%4\t%5")
                             .arg(Clean(title), child->metaObject()->className(), child->objectName(),
                                  Clean(TextOf(*child)), Place(*child, child->rect()));
            if (auto* tree = qobject_cast<QTreeWidget*>(child))
                AddRows(lines, title, *tree, tree->invisibleRootItem(), 0);
        }
        if (QWidget* focus = window->focusWidget(); focus != nullptr && focus->hasFocus())
            lines << QString("focus\t%1\t%2\t%3\t%4\t%5")
                         .arg(Clean(title), focus->metaObject()->className(), focus->objectName(),
                              Clean(TextOf(*focus)), Place(*focus, focus->rect()));
    }
    return lines.join('\n') + '\n';
}

int WidgetMap::Write()
{
    const QString map = Describe();
    if (map == m_Last)
        return 0;
    const QByteArray bytes = map.toUtf8();
    const int error = platform::ReplaceFileContent(
        m_Path.toStdString(), std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    if (error == 0)
        m_Last = map;
    return error;
}

} // namespace platform::qt

#include "kvintor/ui/kv_test_driver.h"

#include "kvintor/link/kv_tree.h"
#include "kvintor/ui/kv_cells.h"
#include "kvintor/ui/kvintor_dlg.h"
#include "kvintor/ui/vantel_dlg.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPixmap>

#include "core/shell/test_action_timer.h"

#include <cstdlib>
#include <filesystem>

namespace {

std::pair<std::string, std::string> Split(const std::string& text)
{
    const auto blank = text.find(' ');
    if (blank == std::string::npos)
        return {text, std::string()};
    return {text.substr(0, blank), text.substr(blank + 1)};
}

QString Shown(QWidget* w)
{
    if (auto* cell = qobject_cast<CSlotMMI*>(w))
        return cell->Text();
    if (auto* unit = qobject_cast<CMngLB*>(w))
        return unit->LinkLamp() ? QStringLiteral("linked") : QString();
    if (auto* edit = qobject_cast<QLineEdit*>(w))
        return edit->text();
    if (auto* box = qobject_cast<QComboBox*>(w))
        return box->currentText();
    if (auto* button = qobject_cast<QAbstractButton*>(w))
        return button->text();
    return {};
}

// The window the steps act on: a modal tool window over the main dialog, else the dialog.
QWidget* TopWindow(CKvintorDlg& dialog)
{
    QWidget* modal = QApplication::activeModalWidget();
    return modal != nullptr ? modal : &dialog;
}

QWidget* Target(QWidget* window, const std::string& argument)
{
    const auto [name, text] = Split(argument);
    return window->findChild<QWidget*>(QString::fromStdString(name));
}

} // namespace

namespace kvintor::ui {

void StartKvintorTestActions(CKvintorDlg& dialog, const std::vector<std::string>& actions)
{
    CKvintorDlg* main = &dialog;
    app::TestVerbs verbs;
    verbs["type"] = [main](const app::TestAction& a) {
        QWidget* target = Target(TopWindow(*main), a.argument);
        const std::string text = Split(a.argument).second;
        if (auto* box = qobject_cast<QComboBox*>(target); box != nullptr && box->isEditable())
            box->setEditText(QString::fromStdString(text));
        else if (auto* edit = qobject_cast<QLineEdit*>(target))
            edit->setText(QString::fromStdString(text));
        else
            return false;
        return true;
    };
    verbs["click"] = [main](const app::TestAction& a) {
        auto* button = qobject_cast<QAbstractButton*>(Target(TopWindow(*main), a.argument));
        if (button == nullptr || !button->isEnabled())
            return false;
        // Queued: a click that opens a modal window must not run inside this step.
        QMetaObject::invokeMethod(
            button, [button] { button->click(); }, Qt::QueuedConnection);
        return true;
    };
    verbs["wait-text"] = [main](const app::TestAction& a) {
        QWidget* target = Target(TopWindow(*main), a.argument);
        return target != nullptr && Shown(target).contains(QString::fromStdString(Split(a.argument).second));
    };
    verbs["slot"] = [main](const app::TestAction& a) {
        const auto [name, text] = Split(a.argument);
        const int slot = std::atoi(name.c_str());
        const int item = std::atoi(text.c_str());
        if (TopWindow(*main) != main || slot < 0 || slot > 7 || !main->SlotCell(slot)->HasSlot())
            return false;
        QMetaObject::invokeMethod(
            main, [main, item, slot] { main->OnSlotCommand(item, slot); }, Qt::QueuedConnection);
        return true;
    };
    verbs["image"] = [main](const app::TestAction& a) {
        auto* firmware = qobject_cast<CVantelDlg*>(TopWindow(*main));
        if (firmware == nullptr)
            return false;
        const std::filesystem::path path = a.argument;
        firmware->chooseFile = [path](const QString&, const QString&) { return path; };
        return true;
    };
    verbs["screenshot"] = [main](const app::TestAction& a) {
        TopWindow(*main)->grab().save(QString::fromStdString(a.argument), "PNG");
        return true;
    };
    verbs["close"] = [main](const app::TestAction&) {
        if (auto* window = qobject_cast<QDialog*>(TopWindow(*main)))
            window->reject();
        return true;
    };
    shell::StartDialogTestActions(dialog, actions, std::move(verbs));
}

} // namespace kvintor::ui

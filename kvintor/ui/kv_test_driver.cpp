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

#include <cstdio>

namespace {

constexpr int kTickMs = 20;
constexpr int kGiveUpTicks = 60 * 1000 / kTickMs;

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
    if (auto* edit = qobject_cast<QLineEdit*>(w))
        return edit->text();
    if (auto* box = qobject_cast<QComboBox*>(w))
        return box->currentText();
    if (auto* button = qobject_cast<QAbstractButton*>(w))
        return button->text();
    return {};
}

} // namespace

CKvintorTestDriver::CKvintorTestDriver(CKvintorDlg& dialog, std::vector<std::string> actions)
    : QObject(&dialog), m_Dialog(&dialog), m_Actions(std::move(actions))
{
    connect(&m_Timer, &QTimer::timeout, this, &CKvintorTestDriver::Tick);
    m_Timer.start(kTickMs);
}

QWidget* CKvintorTestDriver::Window() const
{
    QWidget* modal = QApplication::activeModalWidget();
    return modal != nullptr ? modal : m_Dialog.data();
}

void CKvintorTestDriver::Tick()
{
    if (!m_Dialog || m_Next >= m_Actions.size()) {
        m_Timer.stop();
        return;
    }
    const std::string& line = m_Actions[m_Next];
    const auto [action, argument] = Split(line);
    if (action.empty() || action[0] == '#' || Step(action, argument)) {
        std::fprintf(stderr, "test driver: done %s\n", line.c_str());
        ++m_Next;
        m_Ticks = 0;
        return;
    }
    if (++m_Ticks > kGiveUpTicks) {
        std::fprintf(stderr, "test driver: gave up at \"%s\"\n", line.c_str());
        m_Timer.stop();
        if (QWidget* modal = QApplication::activeModalWidget(); modal != nullptr && modal != m_Dialog)
            modal->close();
        m_Dialog->reject();
    }
}

bool CKvintorTestDriver::Step(const std::string& action, const std::string& argument)
{
    QWidget* window = Window();
    const auto [name, text] = Split(argument);
    QWidget* target = window->findChild<QWidget*>(QString::fromStdString(name));
    if (action == "type") {
        if (auto* box = qobject_cast<QComboBox*>(target); box != nullptr && box->isEditable())
            box->setEditText(QString::fromStdString(text));
        else if (auto* edit = qobject_cast<QLineEdit*>(target))
            edit->setText(QString::fromStdString(text));
        else
            return false;
        return true;
    }
    if (action == "click") {
        auto* button = qobject_cast<QAbstractButton*>(target);
        if (button == nullptr || !button->isEnabled())
            return false;
        // Queued: a click that opens a modal window must not run inside this step.
        QMetaObject::invokeMethod(button, [button] { button->click(); }, Qt::QueuedConnection);
        return true;
    }
    if (action == "wait-text")
        return target != nullptr && Shown(target).contains(QString::fromStdString(text));
    if (action == "slot") {
        const int slot = std::atoi(name.c_str());
        const int item = std::atoi(text.c_str());
        CKvintorDlg* dialog = m_Dialog.data();
        if (window != dialog || slot < 0 || slot > 7 || !dialog->SlotCell(slot)->HasSlot())
            return false;
        QMetaObject::invokeMethod(
            dialog, [dialog, item, slot] { dialog->OnSlotCommand(item, slot); }, Qt::QueuedConnection);
        return true;
    }
    if (action == "image") {
        auto* firmware = qobject_cast<CVantelDlg*>(window);
        if (firmware == nullptr)
            return false;
        const std::filesystem::path path = argument;
        firmware->chooseFile = [path](const QString&, const QString&) { return path; };
        return true;
    }
    if (action == "screenshot") {
        window->grab().save(QString::fromStdString(argument), "PNG");
        return true;
    }
    if (action == "close") {
        if (auto* dialog = qobject_cast<QDialog*>(window))
            dialog->reject();
        return true;
    }
    std::fprintf(stderr, "test driver: unknown action \"%s\"\n", action.c_str());
    return true;
}

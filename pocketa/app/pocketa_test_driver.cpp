#include "pocketa/app/pocketa_test_driver.h"

#include "consoles/common/ui/console_dlg.h"
#include "core/app/file_message_boxes.h"
#include "pocketa/app/connect_list_dlg.h"
#include "pocketa/app/pocketa_app.h"
#include "pocketa/ui/connection_editor.h"
#include "pocketa/ui/error_list.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>

#include <fstream>
#include <functional>
#include <sstream>

namespace pocketa::app {
namespace {

constexpr int kStepMs = 50;
constexpr auto kWaitLimit = std::chrono::seconds(30);

std::vector<std::string> Words(const std::string& line)
{
    std::vector<std::string> words;
    std::istringstream in(line);
    std::string word;
    while (in >> word)
        words.push_back(word);
    return words;
}

// The rest of the line after the first word.
std::string Rest(const std::string& line)
{
    const auto space = line.find(' ');
    return space == std::string::npos ? std::string() : line.substr(space + 1);
}

void Walk(QTreeWidgetItem* item, int depth, const std::function<void(QTreeWidgetItem*, int)>& visit)
{
    for (int i = 0; i < item->childCount(); ++i) {
        visit(item->child(i), depth);
        Walk(item->child(i), depth + 1, visit);
    }
}

} // namespace

CPocketaTestDriver::CPocketaTestDriver(CPocketaApp& app, const std::string& actionsFile, std::string recordFile)
    : m_App(app), m_Record(std::move(recordFile))
{
    for (const std::string& line : ReadLines(actionsFile).value_or(std::vector<std::string>{}))
        if (!line.empty() && line[0] != '#')
            m_Lines.push_back(line);
    m_Timer.setInterval(kStepMs);
    connect(&m_Timer, &QTimer::timeout, this, &CPocketaTestDriver::Step);
}

void CPocketaTestDriver::Begin() { m_Timer.start(); }

void CPocketaTestDriver::Write(const std::string& line) const
{
    if (m_Record.empty())
        return;
    std::ofstream out(m_Record, std::ios::app);
    out << line << '\n';
}

void CPocketaTestDriver::Step()
{
    if (m_Next >= m_Lines.size()) {
        m_Timer.stop();
        return;
    }
    const std::string& line = m_Lines[m_Next];
    if (!m_Waiting) {
        m_Waiting = true;
        m_WaitStart = std::chrono::steady_clock::now();
    }
    if (Do(Words(line))) {
        m_Shown.clear();
        m_Waiting = false;
        ++m_Next;
        return;
    }
    if (std::chrono::steady_clock::now() - m_WaitStart > kWaitLimit) {
        Write("timeout " + line + (m_Shown.empty() ? std::string() : " shown " + m_Shown));
        m_Timer.stop();
    }
}

bool CPocketaTestDriver::Do(const std::vector<std::string>& w)
{
    if (w.empty())
        return true;
    const std::string& step = w[0];
    const std::string line = m_Lines[m_Next];
    CFormNode* view = m_App.MainView();
    QWidget* modal = QApplication::activeModalWidget();

    if (step == "connect") {
        auto* list = qobject_cast<CListConnectDlg*>(modal);
        if (list == nullptr)
            return false;
        list->Combo()->setCurrentText(QString::fromStdString(Rest(line)));
        QMetaObject::invokeMethod(list->Button(1018), &QPushButton::click, Qt::QueuedConnection);
        return true;
    }
    if (step == "wait-complete")
        return view != nullptr && m_App.Core().m_TreeComplete.load();
    if (step == "wait-counts" && w.size() >= 4) {
        if (view == nullptr)
            return false;
        const bool same = view->TotalButton()->Count() == std::stoi(w[1]) &&
            view->FaultyButton()->Count() == std::stoi(w[2]) && view->CallsButton()->Count() == std::stoi(w[3]);
        if (same)
            Write("counts " + w[1] + " " + w[2] + " " + w[3]);
        return same;
    }
    if (step == "wait-item") {
        if (view == nullptr)
            return false;
        return !view->Tree()
                    ->findItems(QString::fromStdString(Rest(line)), Qt::MatchExactly | Qt::MatchRecursive)
                    .isEmpty();
    }
    if (step == "tree") {
        if (view == nullptr)
            return false;
        Write("tree");
        Walk(view->Tree()->invisibleRootItem(), 0, [this](QTreeWidgetItem* item, int depth) {
            Write("item " + std::to_string(depth) + " " + item->text(0).toStdString());
        });
        return true;
    }
    if (step == "shot" && w.size() >= 4) {
        QWidget* frame = m_App.Frame();
        if (frame == nullptr)
            return false;
        frame->resize(std::stoi(w[2]), std::stoi(w[3]));
        QApplication::processEvents();
        frame->grab().save(QString::fromStdString(w[1]), "PNG");
        Write("shot " + w[1]);
        return true;
    }
    if (step == "click" && w.size() >= 2) {
        if (view == nullptr)
            return false;
        QAbstractButton* button = view->findChild<QAbstractButton*>(QString::fromStdString(w[1]));
        if (button == nullptr)
            return false;
        QMetaObject::invokeMethod(button, &QAbstractButton::click, Qt::QueuedConnection);
        return true;
    }
    if (step == "open-unit" && w.size() >= 3) {
        if (view == nullptr || modal != nullptr)
            return false;
        const QString text = QString::fromStdString(Rest(Rest(line)));
        const QList<QTreeWidgetItem*> items = view->Tree()->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
        if (items.isEmpty())
            return false;
        view->Tree()->scrollToItem(items.front());
        QMenu* menu = view->Tree()->MenuForNodeAt(view->Tree()->visualItemRect(items.front()).center());
        if (menu == nullptr)
            return false;
        for (QAction* action : menu->actions())
            if (action->data().toInt() == std::stoi(w[1]))
                action->trigger();
        menu->deleteLater();
        return true;
    }
    if (step == "click-dialog" && w.size() >= 2) {
        auto* button = modal != nullptr ? modal->findChild<QAbstractButton*>(QString::fromStdString(w[1])) : nullptr;
        if (button == nullptr || !button->isEnabled())
            return false;
        QMetaObject::invokeMethod(button, &QAbstractButton::click, Qt::QueuedConnection);
        return true;
    }
    if (step == "wait-text" && w.size() >= 3) {
        if (modal == nullptr)
            return false;
        const QString id = QString::fromStdString(w[1]);
        const QString text = QString::fromStdString(Rest(Rest(line)));
        QString shown;
        // A console's panel or display: its lines without their trailing blanks, joined by '|'.
        const auto joined = [](const QStringList& lines) {
            QStringList trimmed;
            for (QString l : lines) {
                while (l.endsWith(' '))
                    l.chop(1);
                trimmed << l;
            }
            return trimmed.join('|');
        };
        if (auto* panel = modal->findChild<CDisplay*>(id)) {
            shown = joined({panel->Line1(), panel->Line2()});
        } else if (auto* display = modal->findChild<QPlainTextEdit*>(id)) {
            shown = joined(display->toPlainText().split('\n'));
        } else if (auto* button = modal->findChild<QAbstractButton*>(id)) {
            shown = button->text();
        } else if (auto* edit = modal->findChild<QLineEdit*>(id)) {
            shown = edit->text();
        } else if (auto* bar = modal->findChild<QProgressBar*>(id)) {
            // A bar that moves on is waited for until it reaches the value.
            if (bar->value() < text.toInt())
                return false;
            shown = text;
        } else {
            return false;
        }
        m_Shown = shown.toStdString();
        if (shown != text)
            return false;
        Write("text " + w[1] + " " + text.toStdString());
        return true;
    }
    if (step == "wait-dialog" && w.size() >= 2)
        return modal != nullptr && modal->objectName() == QString::fromStdString(w[1]);
    if (step == "grab-dialog" && w.size() >= 4) {
        if (modal == nullptr)
            return false;
        modal->resize(std::stoi(w[2]), std::stoi(w[3]));
        QApplication::processEvents();
        modal->grab().save(QString::fromStdString(w[1]), "PNG");
        Write("grab " + modal->objectName().toStdString() + " " + w[1]);
        return true;
    }
    if (step == "dialog-rows") {
        auto* list = modal != nullptr ? modal->findChild<QListWidget*>() : nullptr;
        if (list == nullptr)
            return false;
        for (int i = 0; i < list->count(); ++i)
            Write("row " + list->item(i)->text().toStdString());
        return true;
    }
    if (step == "close-dialog") {
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->done(QDialog::Rejected);
        return true;
    }
    if (step == "ok-dialog") {
        // A console's OK (its exit message), any other dialog's accept.
        if (auto* console = qobject_cast<CConsoleDlg*>(modal))
            QMetaObject::invokeMethod(console, &CConsoleDlg::OnOK, Qt::QueuedConnection);
        else if (auto* dialog = qobject_cast<QDialog*>(modal))
            QMetaObject::invokeMethod(dialog, &QDialog::accept, Qt::QueuedConnection);
        return true;
    }
    if (step == "wait-closed")
        return modal == nullptr;
    if (step == "quit") {
        if (ui::CMainFrame* frame = m_App.Frame())
            QMetaObject::invokeMethod(frame->ExitAction(), &QAction::trigger, Qt::QueuedConnection);
        return true;
    }
    Write("unknown " + line);
    return true;
}

} // namespace pocketa::app

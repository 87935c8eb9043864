#include "pocketa/app/pocketa_test_driver.h"
#include "platform/file_writer.h"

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
#include <stdexcept>

namespace pocketa::app {
namespace {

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

int Number(const std::string& word) { return std::stoi(word); }

// A console's panel or display: its lines without their trailing blanks, joined by '|'.
QString Joined(const QStringList& lines)
{
    QStringList trimmed;
    for (QString l : lines) {
        while (l.endsWith(' '))
            l.chop(1);
        trimmed << l;
    }
    return trimmed.join('|');
}

// A verb with at least `count` words (the verb too); fewer is a bad step.
::app::TestVerb Needs(std::size_t count,
                      std::function<bool(const std::vector<std::string>&, const ::app::TestAction&)> verb)
{
    return [count, verb = std::move(verb)](const ::app::TestAction& action) {
        const std::vector<std::string> words = Words(action.line);
        if (words.size() < count)
            throw std::invalid_argument("needs " + std::to_string(count - 1) + " arguments");
        return verb(words, action);
    };
}

} // namespace

CPocketaTestDriver::CPocketaTestDriver(CPocketaApp& app, const std::string& actionsFile, std::string recordFile)
    : m_App(app), m_Record(std::move(recordFile)),
      m_Timer(::app::TestActionRunner(
          ::app::ParseTestActions(ReadLines(actionsFile).value_or(std::vector<std::string>{})), Verbs()))
{
    m_Timer.Runner().onGiveUp = [this](const ::app::TestAction& action) {
        Write("timeout " + action.line + (m_Shown.empty() ? std::string() : " shown " + m_Shown));
    };
}

void CPocketaTestDriver::Begin() { m_Timer.Start(); }

void CPocketaTestDriver::Write(const std::string& line) const
{
    if (m_Record.empty())
        return;
    platform::AppendToFile(m_Record, line + '\n');
}

bool CPocketaTestDriver::WaitText(const std::vector<std::string>& w, const std::string& text)
{
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr)
        return false;
    const QString id = QString::fromStdString(w[1]);
    const QString expected = QString::fromStdString(text);
    QString shown;
    if (auto* panel = modal->findChild<CDisplay*>(id)) {
        shown = Joined({panel->Line1(), panel->Line2()});
    } else if (auto* display = modal->findChild<QPlainTextEdit*>(id)) {
        shown = Joined(display->toPlainText().split('\n'));
    } else if (auto* button = modal->findChild<QAbstractButton*>(id)) {
        shown = button->text();
    } else if (auto* edit = modal->findChild<QLineEdit*>(id)) {
        shown = edit->text();
    } else if (auto* bar = modal->findChild<QProgressBar*>(id)) {
        // A bar that moves on is waited for until it reaches the value.
        if (bar->value() < expected.toInt())
            return false;
        shown = expected;
    } else {
        return false;
    }
    m_Shown = shown.toStdString();
    if (shown != expected)
        return false;
    Write("text " + w[1] + " " + text);
    m_Shown.clear();
    return true;
}

::app::TestVerbs CPocketaTestDriver::Verbs()
{
    // Steps on the main view wait for it.
    const auto onView =
        [this](std::function<bool(CFormNode&, const std::vector<std::string>&, const ::app::TestAction&)> step,
               std::size_t count = 1) {
            return Needs(count,
                         [this, step = std::move(step)](const std::vector<std::string>& w, const ::app::TestAction& a) {
                             CFormNode* view = m_App.MainView();
                             return view != nullptr && step(*view, w, a);
                         });
        };
    const auto modal = [] { return QApplication::activeModalWidget(); };
    ::app::TestVerbs verbs;
    verbs["connect"] = [modal](const ::app::TestAction& a) {
        auto* list = qobject_cast<CListConnectDlg*>(modal());
        if (list == nullptr)
            return false;
        list->Combo()->setCurrentText(QString::fromStdString(a.argument));
        QMetaObject::invokeMethod(list->Button(1018), &QPushButton::click, Qt::QueuedConnection);
        return true;
    };
    verbs["wait-complete"] = onView([this](CFormNode&, auto&, auto&) { return m_App.Core().m_TreeComplete.load(); });
    verbs["wait-counts"] = onView(
        [this](CFormNode& view, const std::vector<std::string>& w, auto&) {
            const bool same = view.TotalButton()->Count() == Number(w[1]) &&
                view.FaultyButton()->Count() == Number(w[2]) && view.CallsButton()->Count() == Number(w[3]);
            if (same)
                Write("counts " + w[1] + " " + w[2] + " " + w[3]);
            return same;
        },
        4);
    verbs["wait-item"] = onView([](CFormNode& view, auto&, const ::app::TestAction& a) {
        return !view.Tree()
                    ->findItems(QString::fromStdString(a.argument), Qt::MatchExactly | Qt::MatchRecursive)
                    .isEmpty();
    });
    verbs["tree"] = onView([this](CFormNode& view, auto&, auto&) {
        Write("tree");
        Walk(view.Tree()->invisibleRootItem(), 0, [this](QTreeWidgetItem* item, int depth) {
            Write("item " + std::to_string(depth) + " " + item->text(0).toStdString());
        });
        return true;
    });
    verbs["shot"] = Needs(4, [this](const std::vector<std::string>& w, auto&) {
        QWidget* frame = m_App.Frame();
        if (frame == nullptr)
            return false;
        frame->resize(Number(w[2]), Number(w[3]));
        QApplication::processEvents();
        frame->grab().save(QString::fromStdString(w[1]), "PNG");
        Write("shot " + w[1]);
        return true;
    });
    verbs["click"] = onView(
        [](CFormNode& view, const std::vector<std::string>& w, auto&) {
            QAbstractButton* button = view.findChild<QAbstractButton*>(QString::fromStdString(w[1]));
            if (button == nullptr)
                return false;
            QMetaObject::invokeMethod(button, &QAbstractButton::click, Qt::QueuedConnection);
            return true;
        },
        2);
    verbs["open-unit"] = onView(
        [modal](CFormNode& view, const std::vector<std::string>& w, const ::app::TestAction& a) {
            if (modal() != nullptr)
                return false;
            const QString text = QString::fromStdString(Rest(a.argument));
            const QList<QTreeWidgetItem*> items = view.Tree()->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
            if (items.isEmpty())
                return false;
            view.Tree()->scrollToItem(items.front());
            QMenu* menu = view.Tree()->MenuForNodeAt(view.Tree()->visualItemRect(items.front()).center());
            if (menu == nullptr)
                return false;
            for (QAction* action : menu->actions())
                if (action->data().toInt() == Number(w[1]))
                    action->trigger();
            menu->deleteLater();
            return true;
        },
        3);
    verbs["click-dialog"] = Needs(2, [modal](const std::vector<std::string>& w, auto&) {
        QWidget* dialog = modal();
        auto* button = dialog != nullptr ? dialog->findChild<QAbstractButton*>(QString::fromStdString(w[1])) : nullptr;
        if (button == nullptr || !button->isEnabled())
            return false;
        QMetaObject::invokeMethod(button, &QAbstractButton::click, Qt::QueuedConnection);
        return true;
    });
    verbs["wait-text"] = Needs(3, [this](const std::vector<std::string>& w, const ::app::TestAction& a) {
        return WaitText(w, Rest(a.argument));
    });
    verbs["wait-dialog"] = Needs(2, [modal](const std::vector<std::string>& w, auto&) {
        return modal() != nullptr && modal()->objectName() == QString::fromStdString(w[1]);
    });
    verbs["grab-dialog"] = Needs(4, [this, modal](const std::vector<std::string>& w, auto&) {
        QWidget* dialog = modal();
        if (dialog == nullptr)
            return false;
        dialog->resize(Number(w[2]), Number(w[3]));
        QApplication::processEvents();
        dialog->grab().save(QString::fromStdString(w[1]), "PNG");
        Write("grab " + dialog->objectName().toStdString() + " " + w[1]);
        return true;
    });
    verbs["dialog-rows"] = [this, modal](const ::app::TestAction&) {
        auto* list = modal() != nullptr ? modal()->findChild<QListWidget*>() : nullptr;
        if (list == nullptr)
            return false;
        for (int i = 0; i < list->count(); ++i)
            Write("row " + list->item(i)->text().toStdString());
        return true;
    };
    verbs["close-dialog"] = [modal](const ::app::TestAction&) {
        if (auto* dialog = qobject_cast<QDialog*>(modal()))
            dialog->done(QDialog::Rejected);
        return true;
    };
    verbs["ok-dialog"] = [modal](const ::app::TestAction&) {
        // A console's OK (its exit message), any other dialog's accept.
        if (auto* console = qobject_cast<CConsoleDlg*>(modal()))
            QMetaObject::invokeMethod(console, &CConsoleDlg::OnOK, Qt::QueuedConnection);
        else if (auto* dialog = qobject_cast<QDialog*>(modal()))
            QMetaObject::invokeMethod(dialog, &QDialog::accept, Qt::QueuedConnection);
        return true;
    };
    verbs["wait-sent"] = [this](const ::app::TestAction&) { return m_App.Core().Disp().SendQueueIdle(); };
    verbs["wait-closed"] = [modal](const ::app::TestAction&) { return modal() == nullptr; };
    verbs["quit"] = [this](const ::app::TestAction&) {
        if (ui::CMainFrame* frame = m_App.Frame())
            QMetaObject::invokeMethod(frame->ExitAction(), &QAction::trigger, Qt::QueuedConnection);
        return true;
    };
    return verbs;
}

} // namespace pocketa::app

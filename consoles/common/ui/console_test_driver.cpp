#include "consoles/common/ui/console_test_driver.h"
#include "platform/file_writer.h"

#include <filesystem>
#include <QApplication>
#include <QPlainTextEdit>
#include <QWidget>

#include <fstream>
#include <functional>
#include <sstream>

#include "consoles/common/ui/connect_dialog.h"
#include "consoles/common/ui/console_dlg.h"
#include "consoles/widgets/console_widgets.h"
#include "core/app/file_message_boxes.h"

namespace {

template <class T> T* FindWindow()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* found = qobject_cast<T*>(widget); found != nullptr && found->isVisible())
            return found;
    return nullptr;
}

std::string DisplayOf(CConsoleDlg& console)
{
    if (auto* panel = console.findChild<CDisplay*>("display")) {
        if (panel->IsChannelMode())
            return std::string("channel ") + panel->ChannelLetter();
        return (panel->Line1() + "|" + panel->Line2()).toStdString();
    }
    if (auto* edit = console.findChild<QPlainTextEdit*>("display"))
        return edit->toPlainText().replace('\n', '|').toStdString();
    return {};
}

} // namespace

CConsoleTestDriver::CConsoleTestDriver(const std::string& actionsFile, std::string recordFile)
    : m_Record(std::move(recordFile)),
      m_Timer(app::TestActionRunner(app::ParseTestActions(ReadLines(actionsFile).value_or(std::vector<std::string>{})),
                                    Verbs()))
{
    m_Timer.Runner().onGiveUp = [this](const app::TestAction& action) {
        if (action.verb != "wait")
            Write("timeout " + action.line);
        else
            Write("timeout " + action.argument + " shown " + (m_Seen.empty() ? std::string() : m_Seen.back()));
    };
    m_Timer.Start();
}

void CConsoleTestDriver::Watch(CConsoleDlg& console)
{
    // The window takes every waiting pack in one pass, so a text can be replaced before any
    // other event: each change is taken as it is made.
    const auto changed = [this, &console] { Sample(console); };
    if (auto* panel = console.findChild<CDisplay*>("display"))
        connect(panel, &CDisplay::Changed, this, changed);
    else if (auto* edit = console.findChild<QPlainTextEdit*>("display"))
        connect(edit, &QPlainTextEdit::textChanged, this, changed);
    Sample(console);
}

void CConsoleTestDriver::Sample(CConsoleDlg& console)
{
    std::string shown = DisplayOf(console);
    if (m_Seen.empty() || m_Seen.back() != shown)
        m_Seen.push_back(std::move(shown));
}

void CConsoleTestDriver::Write(const std::string& line) const
{
    if (!m_Record.empty())
        platform::AppendToFile(m_Record, line + '\n');
}

app::TestVerbs CConsoleTestDriver::Verbs()
{
    // A step on the console waits for it; what was shown before the step is left behind.
    const auto onConsole = [this](std::function<void(CConsoleDlg&, std::istringstream&)> step) {
        return [this, step = std::move(step)](const app::TestAction& action) {
            auto* console = FindWindow<CConsoleDlg>();
            if (console == nullptr)
                return false;
            if (!m_Seen.empty())
                m_Seen.erase(m_Seen.begin(), m_Seen.end() - 1);
            std::istringstream in(action.argument);
            step(*console, in);
            return true;
        };
    };
    app::TestVerbs verbs;
    verbs["connect"] = [](const app::TestAction& action) {
        auto* dialog = FindWindow<CConnectDlg>();
        if (dialog == nullptr)
            return false;
        std::istringstream in(action.argument);
        const int ids[] = {1001, 1005, 1011, 1012, 1006, 1007, 1008, 1009};
        for (int id : ids) {
            std::string value;
            in >> value;
            dialog->Field(id).setText(QString::fromStdString(value == "-" ? "" : value));
        }
        dialog->OnConnect();
        return true;
    };
    // "Подключиться" on what the dialog read from Param.XML.
    verbs["connect-saved"] = [](const app::TestAction&) {
        auto* dialog = FindWindow<CConnectDlg>();
        if (dialog == nullptr)
            return false;
        dialog->OnConnect();
        return true;
    };
    // Holds until the file exists: a test's gate for what it does outside the program.
    verbs["wait-file"] = [](const app::TestAction& action) { return std::filesystem::exists(action.argument); };
    verbs["wait"] = [this](const app::TestAction& action) {
        for (std::size_t i = 0; i < m_Seen.size(); ++i) {
            if (m_Seen[i].find(action.argument) == std::string::npos)
                continue;
            Write("display " + m_Seen[i]);
            m_Seen.erase(m_Seen.begin(), m_Seen.begin() + static_cast<std::ptrdiff_t>(i));
            return true;
        }
        return false;
    };
    verbs["key"] = onConsole([](CConsoleDlg& console, std::istringstream& in) {
        int id = 0;
        in >> id;
        console.Key(id).click();
    });
    verbs["shot"] = onConsole([this](CConsoleDlg& console, std::istringstream& in) {
        std::string path;
        int w = 0, h = 0;
        in >> path >> w >> h;
        console.resize(w, h);
        console.grab().save(QString::fromStdString(path));
        Write("shot " + path);
    });
    verbs["ok"] = onConsole([](CConsoleDlg& console, std::istringstream&) { console.OnOK(); });
    return verbs;
}

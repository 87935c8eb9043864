#include "consoles/common/ui/console_test_driver.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QWidget>

#include <fstream>
#include <sstream>

#include "consoles/common/ui/connect_dialog.h"
#include "consoles/common/ui/console_dlg.h"
#include "consoles/widgets/console_widgets.h"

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
    : m_Record(std::move(recordFile))
{
    std::ifstream in(actionsFile);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            m_Lines.push_back(line);
    connect(&m_Timer, &QTimer::timeout, this, [this] { Step(); });
    m_Timer.start(50);
    QCoreApplication::instance()->installEventFilter(this);
}

bool CConsoleTestDriver::eventFilter(QObject*, QEvent*)
{
    Sample();
    return false;
}

void CConsoleTestDriver::Sample()
{
    auto* console = FindWindow<CConsoleDlg>();
    if (console == nullptr)
        return;
    std::string shown = DisplayOf(*console);
    if (m_Seen.empty() || m_Seen.back() != shown)
        m_Seen.push_back(std::move(shown));
}

void CConsoleTestDriver::Write(const std::string& line) const
{
    if (!m_Record.empty())
        std::ofstream(m_Record, std::ios::app) << line << '\n';
}

void CConsoleTestDriver::Step()
{
    if (m_Next >= m_Lines.size()) {
        m_Timer.stop();
        return;
    }
    std::istringstream in(m_Lines[m_Next]);
    std::string verb;
    in >> verb;
    if (verb == "connect") {
        auto* dialog = FindWindow<CConnectDlg>();
        if (dialog == nullptr)
            return;
        const int ids[] = {1001, 1005, 1011, 1012, 1006, 1007, 1008, 1009};
        for (int id : ids) {
            std::string value;
            in >> value;
            dialog->Field(id).setText(QString::fromStdString(value == "-" ? "" : value));
        }
        ++m_Next;
        dialog->OnConnect();
        return;
    }
    auto* console = FindWindow<CConsoleDlg>();
    if (verb == "wait") {
        std::string text;
        std::getline(in >> std::ws, text);
        if (!m_Waiting) {
            m_Waiting = true;
            m_WaitStart = std::chrono::steady_clock::now();
        }
        Sample();
        for (std::size_t i = 0; i < m_Seen.size(); ++i) {
            if (m_Seen[i].find(text) == std::string::npos)
                continue;
            Write("display " + m_Seen[i]);
            m_Seen.erase(m_Seen.begin(), m_Seen.begin() + static_cast<std::ptrdiff_t>(i));
            m_Waiting = false;
            ++m_Next;
            return;
        }
        if (std::chrono::steady_clock::now() - m_WaitStart > std::chrono::seconds(30)) {
            Write("timeout " + text + " shown " + (m_Seen.empty() ? std::string() : m_Seen.back()));
            m_Timer.stop();
        }
        return;
    }
    if (console == nullptr)
        return;
    ++m_Next;
    if (!m_Seen.empty())
        m_Seen.erase(m_Seen.begin(), m_Seen.end() - 1);
    if (verb == "key") {
        int id = 0;
        in >> id;
        console->Key(id).click();
    } else if (verb == "shot") {
        std::string path;
        int w = 0, h = 0;
        in >> path >> w >> h;
        console->resize(w, h);
        console->grab().save(QString::fromStdString(path));
        Write("shot " + path);
    } else if (verb == "ok") {
        console->OnOK();
    }
}

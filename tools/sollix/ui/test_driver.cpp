#include "tools/sollix/ui/test_driver.h"

#include "tools/sollix/ui/sollix_dlg.h"

#include <QPixmap>
#include <QPushButton>

#include <chrono>
#include <cstdio>

namespace {

constexpr int kTickMs = 20;
constexpr int kGiveUpTicks = 60 * 1000 / kTickMs;

} // namespace

CSollixTestDriver::CSollixTestDriver(CSollixDlg& dialog, std::vector<std::string> actions)
    : QObject(&dialog), m_Dialog(&dialog), m_Actions(std::move(actions))
{
    connect(&m_Timer, &QTimer::timeout, this, &CSollixTestDriver::Tick);
    m_Timer.start(kTickMs);
}

void CSollixTestDriver::Tick()
{
    if (!m_Dialog || m_Next >= m_Actions.size()) {
        m_Timer.stop();
        return;
    }
    const std::string& line = m_Actions[m_Next];
    const auto blank = line.find(' ');
    const std::string action = line.substr(0, blank);
    const std::string argument = blank == std::string::npos ? std::string() : line.substr(blank + 1);
    if (action.empty() || action[0] == '#' || Step(action, argument)) {
        // When each step was done, on the clock the tests read too.
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        std::fprintf(stderr, "test driver: done %lld %s\n",
                     static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count()),
                     line.c_str());
        ++m_Next;
        m_Ticks = 0;
        return;
    }
    if (++m_Ticks > kGiveUpTicks) {
        std::fprintf(stderr, "test driver: gave up at \"%s\"\n", line.c_str());
        m_Timer.stop();
        m_Dialog->reject();
    }
}

bool CSollixTestDriver::Step(const std::string& action, const std::string& argument)
{
    CSollixDlg& dialog = *m_Dialog;
    const bool idle = !dialog.IsJobRunning() && dialog.SaveButton()->isEnabled() && dialog.LoadButton()->isEnabled();
    if (action == "wait-idle")
        return idle;
    if (action == "save" || action == "load") {
        if (!idle)
            return false;
        (action == "save" ? dialog.SaveButton() : dialog.LoadButton())->click();
        return true;
    }
    if (action == "cancel") {
        if (!dialog.IsJobRunning())
            return false;
        QPushButton* running = dialog.SaveButton()->isEnabled() ? dialog.SaveButton() : dialog.LoadButton();
        running->click();
        return true;
    }
    if (action == "wait-link-call")
        return dialog.IsJobRunning() && dialog.IsInLinkCall();
    if (action == "wait-title")
        return dialog.windowTitle().contains(QString::fromStdString(argument));
    if (action == "screenshot") {
        dialog.grab().save(QString::fromStdString(argument), "PNG");
        return true;
    }
    if (action == "close") {
        dialog.accept();
        return true;
    }
    std::fprintf(stderr, "test driver: unknown action \"%s\"\n", action.c_str());
    return true;
}

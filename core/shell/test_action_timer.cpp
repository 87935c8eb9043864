#include "core/shell/test_action_timer.h"

#include <filesystem>
#include <system_error>

#include <QDialog>
#include <QPixmap>

#include <utility>

namespace shell {

TestActionTimer::TestActionTimer(app::TestActionRunner runner, QObject* parent)
    : QObject(parent), m_Runner(std::move(runner))
{
    m_Timer.setInterval(app::TestActionRunner::kTick);
    connect(&m_Timer, &QTimer::timeout, this, &TestActionTimer::Tick);
}

void TestActionTimer::Start() { m_Timer.start(); }

void TestActionTimer::Tick()
{
    if (m_Runner.Tick() != app::TestActionRunner::State::Running)
        m_Timer.stop();
}

void StartDialogTestActions(QDialog& window, const std::vector<std::string>& actions, app::TestVerbs verbs)
{
    // The program's own screenshot verb, where it has one, serves instead.
    verbs.try_emplace("screenshot", [&window](const app::TestAction& action) {
        window.grab().save(QString::fromStdString(action.argument), "PNG");
        return true;
    });
    // A step of the test's own outside the program (a server stopped, started again) is done.
    verbs.try_emplace("wait-file", [](const app::TestAction& action) {
        std::error_code ignored;
        return std::filesystem::exists(action.argument, ignored);
    });
    app::TestActionRunner runner(app::ParseTestActions(actions), std::move(verbs));
    runner.onGiveUp = [&window](const app::TestAction&) { window.reject(); };
    (new TestActionTimer(std::move(runner), &window))->Start();
}

} // namespace shell

#pragma once

// Runs a program's test-action script (core/app/test_hooks.h) on the user-interface thread:
// one try of the current step per tick, until the script ends or gives up.

#include "core/app/test_hooks.h"

#include <QObject>
#include <QTimer>

#include <string>
#include <vector>

class QDialog;

namespace shell {

class TestActionTimer final : public QObject {
public:
    explicit TestActionTimer(app::TestActionRunner runner, QObject* parent = nullptr);

    void Start();
    app::TestActionRunner& Runner() noexcept { return m_Runner; }

private:
    void Tick();

    app::TestActionRunner m_Runner;
    QTimer m_Timer;
};

// Runs the script against a dialog window: the runner goes with the window, a step that gives
// up rejects it, "screenshot <path>" saves the window as a PNG and "wait-file <path>" waits
// until the file exists.
void StartDialogTestActions(QDialog& window, const std::vector<std::string>& actions, app::TestVerbs verbs);

} // namespace shell

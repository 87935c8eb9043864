#include "tools/sollix/ui/test_driver.h"

#include "core/shell/test_action_timer.h"
#include "tools/sollix/ui/sollix_dlg.h"

#include <QPushButton>

namespace {

app::TestVerbs SollixVerbs(CSollixDlg& dialog)
{
    const auto idle = [&dialog] {
        return !dialog.IsJobRunning() && dialog.SaveButton()->isEnabled() && dialog.LoadButton()->isEnabled();
    };
    const auto press = [&dialog, idle](QPushButton* button) {
        if (!idle())
            return false;
        button->click();
        return true;
    };
    app::TestVerbs verbs;
    verbs["wait-idle"] = [idle](const app::TestAction&) { return idle(); };
    verbs["save"] = [&dialog, press](const app::TestAction&) { return press(dialog.SaveButton()); };
    verbs["load"] = [&dialog, press](const app::TestAction&) { return press(dialog.LoadButton()); };
    verbs["cancel"] = [&dialog](const app::TestAction&) {
        if (!dialog.IsJobRunning())
            return false;
        (dialog.SaveButton()->isEnabled() ? dialog.SaveButton() : dialog.LoadButton())->click();
        return true;
    };
    verbs["wait-link-call"] = [&dialog](const app::TestAction&) {
        return dialog.IsJobRunning() && dialog.IsInLinkCall();
    };
    verbs["wait-title"] = [&dialog](const app::TestAction& a) {
        return dialog.windowTitle().contains(QString::fromStdString(a.argument));
    };
    verbs["close"] = [&dialog](const app::TestAction&) {
        dialog.accept();
        return true;
    };
    return verbs;
}

} // namespace

void StartSollixTestDriver(CSollixDlg& dialog, const std::vector<std::string>& actions)
{
    shell::StartDialogTestActions(dialog, actions, SollixVerbs(dialog));
}

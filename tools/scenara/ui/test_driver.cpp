#include "tools/scenara/ui/test_driver.h"

#include "core/shell/test_action_timer.h"
#include "tools/scenara/ui/scenara_dlg.h"

#include <QPushButton>

#include <functional>

namespace {

using Step = std::function<bool(CScenaraDlg&, const app::TestAction&)>;

app::TestVerbs ScenaraVerbs(QDialog& window)
{
    // Every step waits for the main window on the screen.
    const auto shown = [&window](Step step) {
        return [&window, step = std::move(step)](const app::TestAction& action) {
            auto* dialog = qobject_cast<CScenaraDlg*>(&window);
            return dialog != nullptr && window.isVisible() && step(*dialog, action);
        };
    };
    const auto click = [shown](QPushButton* (CScenaraDlg::*button)() const) {
        return shown([button](CScenaraDlg& dialog, const app::TestAction&) {
            (dialog.*button)()->click();
            return true;
        });
    };
    app::TestVerbs verbs;
    verbs["wait-idle"] =
        shown([](CScenaraDlg& dialog, const app::TestAction&) { return dialog.ExecuteButton()->isEnabled(); });
    verbs["execute"] = click(&CScenaraDlg::ExecuteButton);
    verbs["abort"] = click(&CScenaraDlg::AbortButton);
    verbs["close"] = shown([](CScenaraDlg& dialog, const app::TestAction&) {
        dialog.close();
        return true;
    });
    return verbs;
}

} // namespace

void StartScenaraTestDriver(QDialog& window, const std::vector<std::string>& actions)
{
    shell::StartDialogTestActions(window, actions, ScenaraVerbs(window));
}

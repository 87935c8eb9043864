// Vocalis: reads and sets the criterion of a lift unit's voice-path self-test, through the
// line server or the manager server.

#include "core/app/file_message_boxes.h"
#include "core/app/test_hooks.h"
#include "core/shell/desktop_app.h"
#include "tools/vocalis/ui/test_driver.h"
#include "tools/vocalis/ui/vocalis_app.h"

#include <memory>

// Test-only hooks, set by the end-to-end tests alone and all off unless ZORV_TEST_HOOKS=1: the
// message boxes of core/app/file_message_boxes.h, ZORV_TEST_ACTIONS (a file of user actions, see
// tools/vocalis/ui/test_driver.h) and ZORV_TIME_SCALE (every period divided by 1..1000).

int main(int argc, char** argv)
{
    const std::vector<std::string> args = CommandLineArguments(argc, argv);
    CDesktopQApplication qt(argc, argv);

    DesktopEnvironment environment;
    const std::unique_ptr<CFileScriptedMessageBoxes> scriptedBoxes = CFileScriptedMessageBoxes::FromEnvironment();
    environment.boxes = scriptedBoxes.get();
    vocalis::Timing timing;
    if (const auto scale = vocalis::ParseTimeScale(app::TestHookVariable(app::kTimeScaleVariable)))
        timing = timing.Scaled(*scale);

    CVocalisApp app(environment, timing);
    if (const std::string actions = app::TestHookVariable(app::kTestActionsVariable); !actions.empty()) {
        const auto lines = ReadLines(actions).value_or(std::vector<std::string>{});
        app.onDialogCreated = [lines](CVocalisDlg& dialog) { StartVocalisTestDriver(dialog, lines); };
    }
    return app.Run(args);
}

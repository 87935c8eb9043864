// Sollix: saves the NVRAM of a lift unit or a link controller into an image file and loads
// it back, through the line server or the manager server.

#include "core/shell/desktop_app.h"
#include "tools/sollix/test_hooks.h"
#include "tools/sollix/ui/sollix_app.h"
#include "tools/sollix/ui/test_driver.h"

#include <memory>

int main(int argc, char** argv)
{
    const std::vector<std::string> args = CommandLineArguments(argc, argv);
    CDesktopQApplication qt(argc, argv);

    DesktopEnvironment environment;
    SollixDlgOptions options;

    // Test-only hooks (see tools/sollix/test_hooks.h), all off unless ZORV_TEST_HOOKS=1.
    const std::unique_ptr<CFileScriptedMessageBoxes> scriptedBoxes = CFileScriptedMessageBoxes::FromEnvironment();
    environment.boxes = scriptedBoxes.get();
    std::unique_ptr<CScriptedFileChooser> scriptedFiles;
    if (const std::string files = app::TestHookVariable(app::kFileAnswersVariable); !files.empty()) {
        scriptedFiles = std::make_unique<CScriptedFileChooser>(ReadLines(files).value_or(std::vector<std::string>{}));
        options.files = scriptedFiles.get();
    }
    if (const auto timeouts = ParseTimeouts(app::TestHookVariable(app::kSollixTimeoutsVariable)))
        options.timeouts = *timeouts;

    CSollixApp app(environment, options);
    if (const std::string actions = app::TestHookVariable(app::kTestActionsVariable); !actions.empty()) {
        const auto lines = ReadLines(actions).value_or(std::vector<std::string>{});
        app.onDialogCreated = [lines](CSollixDlg& dialog) { StartSollixTestDriver(dialog, lines); };
    }
    return app.Run(args);
}

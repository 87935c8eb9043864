// Scenara: runs a script of key presses and expected displays against a lift control
// station, with its main window, with a small status window (-m) or without a window (-h).
//
// Test-only environment (the end-to-end tests set it; a user sets none), read only with
// ZORV_TEST_HOOKS=1:
//   ZORV_TEST_BOX_ANSWERS, ZORV_TEST_BOX_RECORD  message boxes answered and recorded
//                                                (core/app/file_message_boxes.h)
//   ZORV_TEST_ACTIONS   user actions on the main window (tools/scenara/ui/test_driver.h)
//   ZORV_TIME_SCALE     every period of a run divided by this number

#include "core/app/file_message_boxes.h"
#include "core/app/test_hooks.h"
#include "core/shell/desktop_app.h"
#include "core/shell/qt_message_boxes.h"
#include "platform/text.h"
#include "tools/scenara/scenara_app.h"
#include "tools/scenara/ui/scenara_windows.h"
#include "tools/scenara/ui/test_driver.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

namespace {

std::string Variable(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// Boxes of a run without a window on a computer without a display: written to stderr.
class CConsoleMessageBoxes final : public CMessageBoxService {
public:
    BoxAnswer Show(std::string_view text, BoxButtons buttons, BoxIcon) override
    {
        std::fprintf(stderr, "Scenara: %.*s\n", static_cast<int>(text.size()), text.data());
        return FirstButtonAnswer(buttons);
    }
};

bool HasDisplay() { return !Variable("DISPLAY").empty() || !Variable("WAYLAND_DISPLAY").empty(); }

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args = CommandLineArguments(argc, argv);
    scenara::CScenaraLineInfo preview;
    if (!args.empty())
        preview.ParseCommandLine(std::span(args).subspan(1));
    // Switches that end the program at their check (logged there) need no window system, nor
    // does a run without a window; its boxes still use one when there is.
    scenara::ScenaraSwitches checked = preview.m_Switches;
    const bool windowed = scenara::CheckSwitches(checked) == 0 && !checked.headless;
    std::unique_ptr<QApplication> qt;
    if (windowed || HasDisplay())
        qt = std::make_unique<CDesktopQApplication>(argc, argv);

    scenara::ScenaraEnvironment environment;
    environment.version = BuiltProductVersion();
    environment.timeScale =
        platform::ParseNumber<int>(app::TestHookVariable(app::kTimeScaleVariable), 1, 1000).value_or(1);
    std::unique_ptr<CMessageBoxService> boxes;
    if (auto scripted = CFileScriptedMessageBoxes::FromEnvironment())
        boxes = std::move(scripted);
    else if (qt)
        boxes = std::make_unique<CQtMessageBoxService>(QStringLiteral("Scenara"));
    else
        boxes = std::make_unique<CConsoleMessageBoxes>();
    environment.boxes = boxes.get();

    scenara::CScenaraApp app(environment);
    if (!app.InitInstance(args))
        return scenara::kExitFailed;
    if (app.Mode() == scenara::ScenaraMode::Headless)
        return app.RunHeadless();

    std::function<void(QDialog&)> created;
    if (const std::string actions = app::TestHookVariable(app::kTestActionsVariable); !actions.empty()) {
        const auto lines = ReadLines(actions).value_or(std::vector<std::string>{});
        created = [lines](QDialog& window) { StartScenaraTestDriver(window, lines); };
    }
    return RunScenaraWindow(app, created);
}

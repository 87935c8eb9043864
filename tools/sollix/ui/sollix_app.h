#pragma once

// Sollix's application over the desktop shell: its program description, its main window,
// and the exit code (1 when the link did not start or the device was not found).

#include "core/shell/desktop_app.h"
#include "tools/sollix/ui/sollix_dlg.h"

#include <functional>

// Name, version, own strings, About texts and icon.
DesktopProgramInfo SollixProgramInfo();
// The program's icon, drawn (the window and the About box show it).
QIcon SollixIcon();

class CSollixApp final : public CDesktopApp {
public:
    CSollixApp(DesktopEnvironment environment, SollixDlgOptions options);

    // Called with the main window once it exists, before it runs (the test driver hooks in).
    std::function<void(CSollixDlg&)> onDialogCreated;

protected:
    std::unique_ptr<QDialog> CreateMainDialog() override;
    int RunMain() override;

private:
    SollixDlgOptions m_Options;
};

#pragma once

// Vocalis's application over the desktop shell: its program description (no run log), the
// slot and address checks, its error box " %d (0x%x) - %s", the main window, and the exit
// code (1 when the link did not start or a message about the unit closed the window).

#include "core/shell/desktop_app.h"
#include "tools/vocalis/ui/vocalis_dlg.h"

#include <functional>

DesktopProgramInfo VocalisProgramInfo();
// The program's icon, drawn: a loudspeaker with a quality bar.
QIcon VocalisIcon();

class CVocalisApp final : public CDesktopApp {
public:
    CVocalisApp(DesktopEnvironment environment, vocalis::Timing timing = {});

    // Box only, no log: text + " %d (0x%x) - %s".
    void ReportError(const ErrorXML& error) override;

    // Called with the main window once it exists, before it runs (the test driver hooks in).
    std::function<void(CVocalisDlg&)> onDialogCreated;

protected:
    bool CheckSwitches(SwitchCheck check) override;
    std::unique_ptr<QDialog> CreateMainDialog() override;
    int RunMain() override;

private:
    vocalis::Timing m_Timing;
};

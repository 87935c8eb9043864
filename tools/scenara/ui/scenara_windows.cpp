#include "tools/scenara/ui/scenara_windows.h"

#include "tools/scenara/ui/mini_dlg.h"
#include "tools/scenara/ui/scenara_dlg.h"

int RunScenaraWindow(scenara::CScenaraApp& app, const std::function<void(QDialog&)>& created)
{
    if (app.Mode() == scenara::ScenaraMode::Mini) {
        CMini mini(app);
        if (created)
            created(mini);
        mini.exec();
        return app.ExitCode();
    }
    CScenaraDlg dialog(app);
    if (created)
        created(dialog);
    dialog.exec();
    return scenara::kExitDone;
}

#include "movix/ui/permission_commands.h"

#include <QApplication>
#include <QCursor>

#include "movix/model/lift.h"
#include "movix/ui/movix_view.h"
#include "movix/ui/password_dialog.h"

std::unique_ptr<permissions::FloorPermissionRunner> MakePermissionRunner(CMovixView& view, CMessageBoxService& boxes,
                                                                         PermissionSetup setup)
{
    permissions::PermissionUi ui;
    ui.boxes = &boxes;
    PasswordPrompt ask = setup.askPassword ? std::move(setup.askPassword) : PasswordPrompt(&CPassWD::Ask);
    ui.askPassword = [&view, ask] { return ask(&view); };
    ui.busy = [](bool waiting) {
        if (waiting) {
            QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
        } else {
            QApplication::restoreOverrideCursor();
        }
    };
    // The menu's remains go away before the wait.
    ui.beforeRequest = [&view] {
        if (view.PaintCount() > 0) {
            view.repaint();
        }
    };
    ui.redraw = [&view](int) { view.update(); };
    ui.serverGone = std::move(setup.serverGone);
    return std::make_unique<permissions::FloorPermissionRunner>(std::move(setup.program), std::move(setup.computer),
                                                                std::move(setup.password), std::move(ui),
                                                                std::move(setup.folder));
}

bool RunPermissionCommand(permissions::FloorPermissionRunner& runner, CLift& lift, int command)
{
    using permissions::PermissionToggle;
    switch (command) {
    case kCmdRequestPermissions:
        runner.Request(lift);
        return true;
    case kCmdToggleOrders:
        runner.Toggle(lift, PermissionToggle::Orders);
        return true;
    case kCmdToggleCallsUp:
        runner.Toggle(lift, PermissionToggle::CallsUp);
        return true;
    case kCmdToggleCallsDown:
        runner.Toggle(lift, PermissionToggle::CallsDown);
        return true;
    case kCmdWritePermissions:
        runner.Write(lift);
        return true;
    default:
        return false;
    }
}

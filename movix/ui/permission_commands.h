#pragma once

// The shaft view's permission commands over the floor-permission runner: the runner built
// for the windows (boxes, the password dialog, the wait cursor, the view's repaints), and a
// command of the context menu carried out for a lift.

#include "movix/model/floor_permissions.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class CLift;
class CMessageBoxService;
class CMovixView;
class QWidget;

using PasswordPrompt = std::function<std::optional<std::string>(QWidget* parent)>;

struct PermissionSetup {
    std::filesystem::path program;                // Scenara
    std::string computer;                         // -c
    std::string password;                         // -p
    std::filesystem::path folder;                 // empty: the current folder
    PasswordPrompt askPassword;                   // null: the password dialog
    std::function<bool(const CLift&)> serverGone; // null: never
};

std::unique_ptr<permissions::FloorPermissionRunner> MakePermissionRunner(CMovixView& view, CMessageBoxService& boxes,
                                                                         PermissionSetup setup);
// True when `command` is one of the permission commands (it has then been carried out).
bool RunPermissionCommand(permissions::FloorPermissionRunner& runner, CLift& lift, int command);

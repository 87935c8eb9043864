#pragma once

// Test-only hooks of the Sollix program, switched on by environment variables that only the
// end-to-end tests set. Without them the program behaves as for a user. The message-box
// hooks are the desktop programs' own (core/app/file_message_boxes.h). Its own (named in
// core/app/test_hooks.h):
//   ZORV_TEST_FILE_ANSWERS file of paths answering the file dialogs, one a line, in order;
//                          an empty line or the end of the file cancels the dialog, "default"
//                          takes the proposed name in the proposed folder
//   ZORV_TEST_ACTIONS      file of user actions the program performs (see the window's driver)
//   ZORV_SOLLIX_TIMEOUTS   "<detect ms>,<reply ms>": shorter waits for the device

#include "core/app/file_message_boxes.h"
#include "core/app/test_hooks.h"
#include "core/nvram/nvram_job.h"

#include <optional>
#include <string>

// "<detect>,<reply>" in milliseconds, each 1..600000; nullopt for anything else.
std::optional<nvram::NvramTimeouts> ParseTimeouts(const std::string& text);

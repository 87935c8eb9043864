#pragma once

// Test-only hooks of the Sollix program, switched on by environment variables that only the
// end-to-end tests set. Without them the program behaves as for a user.
//   ZORV_TEST_BOX_ANSWERS  file of answers to message boxes, one a line (yes, no, ok, cancel,
//                          retry), taken in order; a box past the end gets its first button
//   ZORV_TEST_BOX_RECORD   file every shown box is appended to: "<icon>|<buttons>|<text>"
//   ZORV_TEST_FILE_ANSWERS file of paths answering the file dialogs, one a line, in order;
//                          an empty line or the end of the file cancels the dialog, "default"
//                          takes the proposed name in the proposed folder
//   ZORV_TEST_ACTIONS      file of user actions the program performs (see the window's driver)
//   ZORV_SOLLIX_TIMEOUTS   "<detect ms>,<reply ms>": shorter waits for the device

#include "core/app/message_box.h"
#include "tools/sollix/nvram_job.h"

#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

inline constexpr char kBoxAnswersVariable[] = "ZORV_TEST_BOX_ANSWERS";
inline constexpr char kBoxRecordVariable[] = "ZORV_TEST_BOX_RECORD";
inline constexpr char kFileAnswersVariable[] = "ZORV_TEST_FILE_ANSWERS";
inline constexpr char kActionsVariable[] = "ZORV_TEST_ACTIONS";
inline constexpr char kTimeoutsVariable[] = "ZORV_SOLLIX_TIMEOUTS";

// The lines of a text file; nullopt when it cannot be read.
std::optional<std::vector<std::string>> ReadLines(const std::string& path);

const char* BoxIconName(BoxIcon icon) noexcept;
const char* BoxButtonsName(BoxButtons buttons) noexcept;
bool ParseBoxAnswer(const std::string& text, BoxAnswer& out) noexcept;

// Message boxes answered from a file and recorded into another.
class CFileScriptedMessageBoxes final : public CMessageBoxService {
public:
    CFileScriptedMessageBoxes(std::vector<BoxAnswer> answers, std::string recordPath);
    BoxAnswer Show(std::string_view text, BoxButtons buttons, BoxIcon icon) override;

private:
    std::mutex m_Lock;
    std::deque<BoxAnswer> m_Answers;
    std::string m_RecordPath;
};

// "<detect>,<reply>" in milliseconds, each 1..600000; nullopt for anything else.
std::optional<nvram::NvramTimeouts> ParseTimeouts(const std::string& text);

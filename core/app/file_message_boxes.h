#pragma once

// Message boxes answered from a file and recorded into another, for the end-to-end tests of
// the desktop programs, which run the real program and cannot click. The programs switch it
// on from two environment variables that only those tests set:
//   ZORV_TEST_BOX_ANSWERS  file of answers, one a line (yes, no, ok, cancel, retry), taken in
//                          order; a box past the end gets its first button
//   ZORV_TEST_BOX_RECORD   file every shown box is appended to (core/app/box_record.h)

#include "core/app/box_record.h"
#include "core/app/message_box.h"
#include "core/app/test_hooks.h"

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

inline constexpr char kBoxAnswersVariable[] = "ZORV_TEST_BOX_ANSWERS";
inline constexpr char kBoxRecordVariable[] = "ZORV_TEST_BOX_RECORD";

// The lines of a text file (a CR before the line end dropped); nullopt when it cannot be read.
std::optional<std::vector<std::string>> ReadLines(const std::string& path);

bool ParseBoxAnswer(const std::string& text, BoxAnswer& out) noexcept;

class CFileScriptedMessageBoxes final : public CMessageBoxService {
public:
    CFileScriptedMessageBoxes(std::vector<BoxAnswer> answers, std::string recordPath);
    BoxAnswer Show(std::string_view text, BoxButtons buttons, BoxIcon icon) override;

    // The boxes the two variables ask for; null when neither is set (a user's run).
    static std::unique_ptr<CFileScriptedMessageBoxes> FromEnvironment();

private:
    std::mutex m_Lock;
    std::deque<BoxAnswer> m_Answers;
    std::optional<app::BoxRecordWriter> m_Record;
};

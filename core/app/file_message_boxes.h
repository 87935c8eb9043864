#pragma once

// Message boxes answered from a file of answers and recorded into another, for the
// end-to-end tests of the desktop programs (switched on by the programs' test-only
// environment variables). A box past the last answer gets the first button of its set.
// A record line is "<icon>|<buttons>|<text>", line breaks of the text written as blanks.

#include "core/app/message_box.h"

#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// The lines of a text file (a CR before the line end dropped); nullopt when it cannot be read.
std::optional<std::vector<std::string>> ReadLines(const std::string& path);

const char* BoxIconName(BoxIcon icon) noexcept;
const char* BoxButtonsName(BoxButtons buttons) noexcept;
// "ok", "cancel", "yes", "no", "retry".
bool ParseBoxAnswer(const std::string& text, BoxAnswer& out) noexcept;

class CFileScriptedMessageBoxes final : public CMessageBoxService {
public:
    CFileScriptedMessageBoxes(std::vector<BoxAnswer> answers, std::string recordPath);
    // The answers from a file of answer lines (lines that name no answer are skipped).
    static std::vector<BoxAnswer> AnswersFrom(const std::string& answersPath);

    BoxAnswer Show(std::string_view text, BoxButtons buttons, BoxIcon icon) override;

private:
    std::mutex m_Lock;
    std::deque<BoxAnswer> m_Answers;
    std::string m_RecordPath;
};

#include "core/app/file_message_boxes.h"

#include <cstdlib>
#include <fstream>
#include <string_view>

#include "core/text/name_table.h"

std::optional<std::vector<std::string>> ReadLines(const std::string& path)
{
    std::ifstream in(path);
    if (!in)
        return std::nullopt;
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

const char* BoxIconName(BoxIcon icon) noexcept
{
    switch (icon) {
    case BoxIcon::None:
        return "none";
    case BoxIcon::Information:
        return "information";
    case BoxIcon::Warning:
        return "warning";
    case BoxIcon::Error:
        return "error";
    case BoxIcon::Question:
        return "question";
    }
    return "?";
}

const char* BoxButtonsName(BoxButtons buttons) noexcept
{
    switch (buttons) {
    case BoxButtons::Ok:
        return "ok";
    case BoxButtons::OkCancel:
        return "ok-cancel";
    case BoxButtons::YesNo:
        return "yes-no";
    case BoxButtons::YesNoCancel:
        return "yes-no-cancel";
    case BoxButtons::RetryCancel:
        return "retry-cancel";
    }
    return "?";
}

bool ParseBoxAnswer(const std::string& text, BoxAnswer& out) noexcept
{
    static constexpr NamedValue<BoxAnswer> names[] = {{BoxAnswer::Ok, "ok"},
                                                      {BoxAnswer::Cancel, "cancel"},
                                                      {BoxAnswer::Yes, "yes"},
                                                      {BoxAnswer::No, "no"},
                                                      {BoxAnswer::Retry, "retry"}};
    return ValueOf(names, text, out);
}

CFileScriptedMessageBoxes::CFileScriptedMessageBoxes(std::vector<BoxAnswer> answers, std::string recordPath)
    : m_Answers(answers.begin(), answers.end()), m_RecordPath(std::move(recordPath))
{
}

BoxAnswer CFileScriptedMessageBoxes::Show(std::string_view text, BoxButtons buttons, BoxIcon icon)
{
    std::lock_guard lock(m_Lock);
    if (!m_RecordPath.empty()) {
        std::ofstream out(m_RecordPath, std::ios::app);
        std::string oneLine(text);
        for (char& c : oneLine)
            if (c == '\n' || c == '\r')
                c = ' ';
        out << BoxIconName(icon) << '|' << BoxButtonsName(buttons) << '|' << oneLine << '\n';
    }
    if (m_Answers.empty())
        return FirstButtonAnswer(buttons);
    const BoxAnswer answer = m_Answers.front();
    m_Answers.pop_front();
    return answer;
}

std::unique_ptr<CFileScriptedMessageBoxes> CFileScriptedMessageBoxes::FromEnvironment()
{
    const std::string answersPath = TestHookVariable(kBoxAnswersVariable);
    const std::string recordPath = TestHookVariable(kBoxRecordVariable);
    if (answersPath.empty() && recordPath.empty())
        return nullptr;
    std::vector<BoxAnswer> list;
    for (const std::string& line : ReadLines(answersPath).value_or(std::vector<std::string>{})) {
        BoxAnswer answer{};
        if (ParseBoxAnswer(line, answer))
            list.push_back(answer);
    }
    return std::make_unique<CFileScriptedMessageBoxes>(std::move(list), recordPath);
}

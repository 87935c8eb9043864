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
    : m_Answers(answers.begin(), answers.end())
{
    if (!recordPath.empty())
        m_Record.emplace(std::move(recordPath));
}

BoxAnswer CFileScriptedMessageBoxes::Show(std::string_view text, BoxButtons buttons, BoxIcon icon)
{
    std::lock_guard lock(m_Lock);
    if (m_Record)
        m_Record->Append({std::string(text), buttons, icon});
    if (m_Answers.empty())
        return FirstButtonAnswer(buttons);
    const BoxAnswer answer = m_Answers.front();
    m_Answers.pop_front();
    return answer;
}

std::unique_ptr<CFileScriptedMessageBoxes> CFileScriptedMessageBoxes::FromEnvironment()
{
    const std::string answersPath = app::TestHookVariable(kBoxAnswersVariable);
    const std::string recordPath = app::TestHookVariable(kBoxRecordVariable);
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

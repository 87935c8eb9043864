#include "tools/sollix/test_hooks.h"

#include "core/text/name_table.h"
#include "platform/text.h"

#include <fstream>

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

std::optional<nvram::NvramTimeouts> ParseTimeouts(const std::string& text)
{
    const auto comma = text.find(',');
    if (comma == std::string::npos)
        return std::nullopt;
    auto number = [](std::string_view part) { return platform::ParseNumber<long>(part, 1, 600000); };
    const auto detect = number(std::string_view(text).substr(0, comma));
    const auto reply = number(std::string_view(text).substr(comma + 1));
    if (!detect || !reply)
        return std::nullopt;
    nvram::NvramTimeouts timeouts;
    timeouts.detect = std::chrono::milliseconds(*detect);
    timeouts.reply = std::chrono::milliseconds(*reply);
    return timeouts;
}

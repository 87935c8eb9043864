#include "core/app/scripted_message_boxes.h"

void CScriptedMessageBoxes::Script(std::initializer_list<BoxAnswer> answers)
{
    std::lock_guard lock(m_Lock);
    m_Script.insert(m_Script.end(), answers.begin(), answers.end());
}

BoxAnswer CScriptedMessageBoxes::Show(std::string_view text, BoxButtons buttons, BoxIcon icon)
{
    std::lock_guard lock(m_Lock);
    m_Shown.push_back({std::string(text), buttons, icon});
    if (m_Script.empty()) {
        ++m_Unscripted;
        return FirstButtonAnswer(buttons);
    }
    const BoxAnswer answer = m_Script.front();
    m_Script.pop_front();
    return answer;
}

std::vector<ShownBox> CScriptedMessageBoxes::Shown() const
{
    std::lock_guard lock(m_Lock);
    return m_Shown;
}

std::size_t CScriptedMessageBoxes::Count() const
{
    std::lock_guard lock(m_Lock);
    return m_Shown.size();
}

std::vector<std::string> CScriptedMessageBoxes::Texts() const
{
    std::lock_guard lock(m_Lock);
    std::vector<std::string> texts;
    for (const ShownBox& box : m_Shown) {
        texts.push_back(box.text);
    }
    return texts;
}

std::size_t CScriptedMessageBoxes::Unscripted() const
{
    std::lock_guard lock(m_Lock);
    return m_Unscripted;
}

void CScriptedMessageBoxes::Clear()
{
    std::lock_guard lock(m_Lock);
    m_Script.clear();
    m_Shown.clear();
    m_Unscripted = 0;
}

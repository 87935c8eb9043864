#pragma once

// A message-box service for tests: records every box and answers from a script, so no
// test waits for a click.

#include <deque>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/app/message_box.h"

class CScriptedMessageBoxes final : public CMessageBoxService {
public:
    // Answers taken in order, one per box. A box beyond the script gets the first button
    // of its set (Ok, Yes or Retry) and counts as unscripted.
    void Script(std::initializer_list<BoxAnswer> answers);
    BoxAnswer Show(std::string_view text, BoxButtons buttons, BoxIcon icon) override;

    std::vector<ShownBox> Shown() const;
    std::size_t Count() const;
    // Texts of the boxes shown so far, in order.
    std::vector<std::string> Texts() const;
    std::size_t Unscripted() const;
    void Clear();

private:
    mutable std::mutex m_Lock;
    std::deque<BoxAnswer> m_Script;
    std::vector<ShownBox> m_Shown;
    std::size_t m_Unscripted = 0;
};

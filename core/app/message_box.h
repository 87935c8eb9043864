#pragma once

// The one way the programs show a message box. The shell installs the window system's
// implementation; tests install CScriptedMessageBoxes, which answers without a window.

#include <string>
#include <string_view>

enum class BoxIcon { None, Information, Warning, Error, Question };
enum class BoxButtons { Ok, OkCancel, YesNo, YesNoCancel, RetryCancel };
enum class BoxAnswer { Ok, Cancel, Yes, No, Retry };

// A box as it was shown, for records and tests.
struct ShownBox {
    std::string text;
    BoxButtons buttons;
    BoxIcon icon;
    bool operator==(const ShownBox&) const = default;
};

class CMessageBoxService {
public:
    virtual ~CMessageBoxService() = default;
    // Shows `text` (UTF-8) and returns the button the user pressed; closing the box counts
    // as its Cancel or No button (Ok for a box with only Ok). Callable from any thread;
    // the box is shown on the user-interface thread and the caller waits for the answer,
    // unless questions are closed (CQuestionsClosed): then it gets the close answer.
    virtual BoxAnswer Show(std::string_view text, BoxButtons buttons, BoxIcon icon) = 0;
    // An Ok box whose answer nobody waits for: from another thread it is queued to the
    // user-interface thread and the call returns at once. By default Show.
    virtual void Post(std::string_view text, BoxIcon icon);
    // Closed (nesting counts): a question, waiting or new, gets its close answer at once (one
    // open on the user-interface thread closes). The user-interface thread closes questions
    // while it waits for a worker, and when what they ask has become moot. By default nothing.
    virtual void CloseQuestions(bool closed);
};

// Questions closed for the guard's lifetime: put one around a join of a worker that may ask.
class CQuestionsClosed {
public:
    explicit CQuestionsClosed(CMessageBoxService& boxes) : m_Boxes(boxes) { m_Boxes.CloseQuestions(true); }
    ~CQuestionsClosed() { m_Boxes.CloseQuestions(false); }
    CQuestionsClosed(const CQuestionsClosed&) = delete;
    CQuestionsClosed& operator=(const CQuestionsClosed&) = delete;

private:
    CMessageBoxService& m_Boxes;
};

// The answer a box gives when it is closed without a button.
BoxAnswer CloseAnswer(BoxButtons buttons) noexcept;
// The first button of the set (Ok, Yes or Retry): what a scripted box answers past its script.
BoxAnswer FirstButtonAnswer(BoxButtons buttons) noexcept;

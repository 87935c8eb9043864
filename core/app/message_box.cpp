#include "core/app/message_box.h"

BoxAnswer CloseAnswer(BoxButtons buttons) noexcept
{
    switch (buttons) {
    case BoxButtons::Ok:
        return BoxAnswer::Ok;
    case BoxButtons::YesNo:
        return BoxAnswer::No;
    case BoxButtons::OkCancel:
    case BoxButtons::YesNoCancel:
    case BoxButtons::RetryCancel:
        return BoxAnswer::Cancel;
    }
    return BoxAnswer::Cancel;
}

BoxAnswer FirstButtonAnswer(BoxButtons buttons) noexcept
{
    switch (buttons) {
    case BoxButtons::YesNo:
    case BoxButtons::YesNoCancel:
        return BoxAnswer::Yes;
    case BoxButtons::RetryCancel:
        return BoxAnswer::Retry;
    case BoxButtons::Ok:
    case BoxButtons::OkCancel:
        return BoxAnswer::Ok;
    }
    return BoxAnswer::Ok;
}

void CMessageBoxService::Post(std::string_view text, BoxIcon icon) { Show(text, BoxButtons::Ok, icon); }

void CMessageBoxService::CloseQuestions(bool) { }

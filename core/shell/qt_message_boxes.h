#pragma once

// The message-box service on the window system, of the desktop and the handheld programs
// alike: a QMessageBox owned by the main dialog when there is one, titled as the program asks,
// always shown on the GUI thread and fitted to its screen (a long text scrolls inside it).
// A worker that asks waits for the user's answer; it gets the close answer instead once
// questions are closed, the service has gone or the application's event loop has ended.

#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>
#include <mutex>

#include "core/app/message_box.h"

QMessageBox::StandardButtons ToQtButtons(BoxButtons buttons) noexcept;
QMessageBox::Icon ToQtIcon(BoxIcon icon) noexcept;
// The answer for the button the box ended with; a box closed without one gives CloseAnswer.
BoxAnswer FromQtButton(QMessageBox::StandardButton button, BoxButtons buttons) noexcept;

class CQtMessageBoxService final : public CMessageBoxService {
public:
    // `title`: the title of every box, the program's name.
    explicit CQtMessageBoxService(QString title);
    // Questions still waiting get their close answer: no worker waits on a gone service.
    ~CQtMessageBoxService() override;

    // The window that owns the boxes (a modal dialog open above it owns them meanwhile);
    // null: plain application boxes. Boxes of an owner that stays on top stay on top too.
    void SetOwner(QWidget* owner);

    // From another thread the call waits until the GUI thread has shown the box and the
    // user has answered, or until the GUI thread closes questions or its event loop ends
    // (the close answer).
    BoxAnswer Show(std::string_view text, BoxButtons buttons, BoxIcon icon) override;
    // From another thread: queued to the GUI thread, no wait.
    void Post(std::string_view text, BoxIcon icon) override;
    void CloseQuestions(bool closed) override;
    // Questions that workers wait on now.
    std::size_t WaitingQuestions() const;

    struct Shared;

private:
    // Outlives the service for the boxes still queued to the GUI thread.
    std::shared_ptr<Shared> m_Shared;
    QMetaObject::Connection m_LoopEnded;
};

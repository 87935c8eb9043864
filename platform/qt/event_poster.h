#pragma once

// Posting the system's events to one window from any thread (the link's reader thread, a
// worker). The window drains its queues when the event arrives on the GUI thread.

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <mutex>

#include "platform/qt/app_event.h"

class CEventPoster {
public:
    CEventPoster() = default;
    explicit CEventPoster(QObject* target);
    ~CEventPoster();
    CEventPoster(const CEventPoster&) = delete;
    CEventPoster& operator=(const CEventPoster&) = delete;

    // The object that receives the events; null detaches. The poster also detaches by
    // itself when the target is destroyed, so nothing is posted to a dead window.
    void Attach(QObject* target);
    void Detach() { Attach(nullptr); }

    // Posts the event to the target; false (nothing posted) when there is none.
    bool Post(platform::AppEvent number, std::intptr_t wParam = 0, std::intptr_t lParam = 0) const;
    // A callable that posts `number`; it must not outlive the poster.
    std::function<void()> Poster(platform::AppEvent number) const;

private:
    mutable std::mutex m_Lock;
    QObject* m_Target = nullptr;
    QMetaObject::Connection m_Destroyed;
};

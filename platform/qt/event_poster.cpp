#include "platform/qt/event_poster.h"

#include <QCoreApplication>

CEventPoster::CEventPoster(QObject* target) { Attach(target); }

CEventPoster::~CEventPoster() { Detach(); }

void CEventPoster::Attach(QObject* target)
{
    std::lock_guard lock(m_Lock);
    QObject::disconnect(m_Destroyed);
    m_Target = target;
    if (target != nullptr) {
        // Runs in the destroying thread, before the object's posted events are dropped.
        m_Destroyed = QObject::connect(target, &QObject::destroyed, [this] {
            std::lock_guard inner(m_Lock);
            m_Target = nullptr;
        });
    }
}

bool CEventPoster::Post(platform::AppEvent number, std::intptr_t wParam, std::intptr_t lParam) const
{
    std::lock_guard lock(m_Lock);
    if (m_Target == nullptr) {
        return false;
    }
    QCoreApplication::postEvent(m_Target, new CAppEvent(number, wParam, lParam));
    return true;
}

std::function<void()> CEventPoster::Poster(platform::AppEvent number) const
{
    return [this, number] { Post(number); };
}

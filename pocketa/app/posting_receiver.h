#pragma once

// An active receiver that posts each forwarded message number as a CAppEvent to a window.
// Used on the user-interface thread (the forwards and the counting run there); a window
// that has gone gets nothing.

#include "pocketa/model/pocketa_core.h"
#include "platform/qt/app_event.h"

#include <QCoreApplication>
#include <QObject>
#include <QPointer>

namespace pocketa::app {

class CPostingReceiver final : public IMessageReceiver {
public:
    explicit CPostingReceiver(QObject* target) : m_Target(target) { }
    void PostMessage(platform::AppEvent message) override
    {
        if (QObject* target = m_Target.data())
            QCoreApplication::postEvent(target, new CAppEvent(message));
    }
    QObject* Target() const { return m_Target.data(); }

private:
    QPointer<QObject> m_Target;
};

} // namespace pocketa::app

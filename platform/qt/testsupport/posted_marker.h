#pragma once

// Test-only: the point after which an event posted on the GUI thread can no longer be on its
// way. The marker goes behind every event posted so far, and once more behind what their
// handlers posted in turn; when it is reached, all of them have been handled.
//   platform::qt::testing::PostedMarker marker(window);
//   QTRY_VERIFY(marker.Reached());

#include <QMetaObject>
#include <QObject>

#include <memory>

namespace platform::qt::testing {

class PostedMarker {
public:
    explicit PostedMarker(QObject* receiver) : m_Reached(std::make_shared<bool>(false))
    {
        QMetaObject::invokeMethod(
            receiver,
            [receiver, reached = m_Reached] {
                QMetaObject::invokeMethod(
                    receiver, [reached] { *reached = true; }, Qt::QueuedConnection);
            },
            Qt::QueuedConnection);
    }

    bool Reached() const noexcept { return *m_Reached; }

private:
    std::shared_ptr<bool> m_Reached;
};

} // namespace platform::qt::testing

#pragma once

// The Qt side of the event numbers: each number serves as a Qt event type.

#include "platform/app_event_numbers.h"

#include <QEvent>

#include <cstdint>

// Reserves every number with Qt so that no other code is given one of them as a new event
// type. True when all were free (or reserved before by this function).
bool ReserveAppEventTypes();

// A posted event: the number and the two values the message carried.
class CAppEvent final : public QEvent {
public:
    explicit CAppEvent(platform::AppEvent number, std::intptr_t wParam = 0, std::intptr_t lParam = 0);

    platform::AppEvent Number() const noexcept { return m_Number; }
    std::intptr_t WParam() const noexcept { return m_WParam; }
    std::intptr_t LParam() const noexcept { return m_LParam; }

    static QEvent::Type TypeOf(platform::AppEvent number) noexcept { return static_cast<QEvent::Type>(number); }
    // The event as a CAppEvent of that number, or null.
    static const CAppEvent* As(const QEvent* event, platform::AppEvent number) noexcept;

private:
    platform::AppEvent m_Number;
    std::intptr_t m_WParam;
    std::intptr_t m_LParam;
};

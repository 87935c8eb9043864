#include "platform/qt/app_event.h"

#include <mutex>

bool ReserveAppEventTypes()
{
    static std::once_flag once;
    static bool allFree = true;
    std::call_once(once, [] {
        for (int number : platform::kAppEventNumbers) {
            if (QEvent::registerEventType(number) != number) {
                allFree = false;
            }
        }
    });
    return allFree;
}

CAppEvent::CAppEvent(platform::AppEvent number, std::intptr_t wParam, std::intptr_t lParam)
    : QEvent(TypeOf(number)), m_Number(number), m_WParam(wParam), m_LParam(lParam)
{
}

const CAppEvent* CAppEvent::As(const QEvent* event, platform::AppEvent number) noexcept
{
    if (event == nullptr || event->type() != TypeOf(number)) {
        return nullptr;
    }
    return static_cast<const CAppEvent*>(event);
}

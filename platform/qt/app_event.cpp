#include "platform/qt/app_event.h"

#include <mutex>

std::string AppEventName(int number)
{
    switch (number) {
    case 32868:
        return "FramesReceived";
    case 32869:
        return "VoiceLinkUp/LinkLost";
    case 32870:
        return "Reconnect/MessagesQueued";
    case 32871:
        return "PacketSent";
    case 32872:
        return "PacketReceived";
    case 32873:
        return "VoiceStarted";
    case 32874:
        return "VoiceRefused";
    case 32875:
        return "VoiceEnded";
    case 32876:
        return "VoiceSent";
    case 32877:
        return "VoiceReceived";
    case 32878:
        return "NodeAdded";
    case 32879:
        return "CountersChanged";
    case 32880:
        return "LiftsChanged";
    case 32968:
        return "BusFramesReceived";
    default:
        return "AppEvent " + std::to_string(number);
    }
}

bool ReserveAppEventTypes()
{
    static std::once_flag once;
    static bool allFree = true;
    std::call_once(once, [] {
        for (int number : kAppEventNumbers) {
            if (QEvent::registerEventType(number) != number) {
                allFree = false;
            }
        }
    });
    return allFree;
}

CAppEvent::CAppEvent(AppEvent number, std::intptr_t wParam, std::intptr_t lParam)
    : QEvent(TypeOf(number)), m_Number(number), m_WParam(wParam), m_LParam(lParam)
{
}

const CAppEvent* CAppEvent::As(const QEvent* event, AppEvent number) noexcept
{
    if (event == nullptr || event->type() != TypeOf(number)) {
        return nullptr;
    }
    return static_cast<const CAppEvent*>(event);
}

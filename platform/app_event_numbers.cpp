#include "platform/app_event_numbers.h"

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

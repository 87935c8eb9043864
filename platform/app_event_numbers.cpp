#include "platform/app_event_numbers.h"

namespace platform {

std::string AppEventName(int number)
{
    std::string name;
    for (const AppEventEntry& entry : kAppEvents) {
        if (static_cast<int>(entry.event) != number)
            continue;
        if (!name.empty())
            name += '/';
        name += entry.name;
    }
    return name.empty() ? "AppEvent " + std::to_string(number) : name;
}

} // namespace platform

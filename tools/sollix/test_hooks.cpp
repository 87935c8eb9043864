#include "tools/sollix/test_hooks.h"

#include "platform/text.h"

std::optional<nvram::NvramTimeouts> ParseTimeouts(const std::string& text)
{
    const auto comma = text.find(',');
    if (comma == std::string::npos)
        return std::nullopt;
    auto number = [](std::string_view part) { return platform::ParseNumber<long>(part, 1, 600000); };
    const auto detect = number(std::string_view(text).substr(0, comma));
    const auto reply = number(std::string_view(text).substr(comma + 1));
    if (!detect || !reply)
        return std::nullopt;
    nvram::NvramTimeouts timeouts;
    timeouts.detect = std::chrono::milliseconds(*detect);
    timeouts.reply = std::chrono::milliseconds(*reply);
    return timeouts;
}

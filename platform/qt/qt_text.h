#pragma once

// Text is UTF-8 inside the programs; this is the one step into a QString.

#include <QString>

#include <string_view>

namespace platform::qt {

inline QString FromUtf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace platform::qt

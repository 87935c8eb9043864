#include "movix/model/text_format.h"

#include <vector>

namespace movix {

std::string FormatText(std::string_view format, std::initializer_list<TextArg> args)
{
    const std::vector<TextArg> values(args);
    std::size_t next = 0;
    std::string out;
    for (std::size_t i = 0; i < format.size(); ++i) {
        const char c = format[i];
        if (c != '%' || i + 1 >= format.size()) {
            out += c;
            continue;
        }
        const char spec = format[i + 1];
        if (spec == '%') {
            out += '%';
            ++i;
            continue;
        }
        if (spec != 'd' && spec != 'u' && spec != 's') {
            out += c;
            continue;
        }
        ++i;
        const TextArg value = next < values.size() ? values[next] : TextArg(0LL);
        ++next;
        if (const auto* number = std::get_if<long long>(&value))
            out += spec == 's' ? std::to_string(*number) : std::to_string(*number);
        else
            out += std::get<std::string>(value);
    }
    return out;
}

} // namespace movix

#include "tools/scenara/scenara_strings.h"

#include "core/text/program_strings.h"
#include "resources/scenara_strings.h"

namespace scenara {

std::string Text(int id)
{
    if (auto text = CProgramStrings::Instance().FindAnywhere(id))
        return *text;
    if (const StringRow* row = FindRow(ScenaraStrings(), id))
        return std::string(row->text);
    return "String" + std::to_string(id);
}

std::string Fill(std::string_view format, std::initializer_list<std::string_view> args)
{
    std::string out;
    auto next = args.begin();
    for (std::size_t i = 0; i < format.size(); ++i) {
        const char c = format[i];
        if (c == '%' && i + 1 < format.size()) {
            const char kind = format[i + 1];
            if (kind == '%') {
                out += '%';
                ++i;
                continue;
            }
            if ((kind == 's' || kind == 'd') && next != args.end()) {
                out += *next++;
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

std::string TextOf(int id, std::initializer_list<std::string_view> args) { return Fill(Text(id), args); }

} // namespace scenara

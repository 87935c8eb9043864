#include "kvintor/link/kv_strings.h"

#include "core/text/program_strings.h"
#include "resources/kvintor_strings.h"

#include <map>
#include <mutex>

namespace kvintor {

std::string LoadString(int id)
{
    if (id == 0)
        return {};
    static std::once_flag once;
    std::call_once(once, [] { CProgramStrings::Instance().AddOwnTable(KvintorStrings()); });
    if (auto text = CProgramStrings::Instance().FindInResourceModule(id))
        return *text;
    if (auto own = CProgramStrings::Instance().FindOwn(id))
        return *own;
    return "String" + std::to_string(id);
}

const char* Text(int id)
{
    static std::mutex lock;
    static std::map<int, std::string> texts; // nodes never move: the pointers stay valid
    std::lock_guard guard(lock);
    auto it = texts.find(id);
    if (it == texts.end())
        it = texts.emplace(id, LoadString(id)).first;
    return it->second.c_str();
}

} // namespace kvintor

namespace kvintor {

std::string FormatNumbers(std::string_view pattern, std::initializer_list<long long> numbers)
{
    std::string out;
    auto next = numbers.begin();
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (c != '%' || i + 1 >= pattern.size()) {
            out += c;
            continue;
        }
        if (pattern[i + 1] == '%') {
            out += '%';
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        const bool zero = pattern[j] == '0';
        if (zero)
            ++j;
        int width = 0;
        while (j < pattern.size() && pattern[j] >= '0' && pattern[j] <= '9' && width < 100)
            width = width * 10 + (pattern[j++] - '0');
        if (j >= pattern.size() || (pattern[j] != 'd' && pattern[j] != 'x' && pattern[j] != 'X') ||
            next == numbers.end()) {
            out += c;
            continue;
        }
        char digits[32];
        if (pattern[j] == 'd')
            std::snprintf(digits, sizeof digits, "%lld", *next++);
        else if (pattern[j] == 'x')
            std::snprintf(digits, sizeof digits, "%llx", *next++);
        else
            std::snprintf(digits, sizeof digits, "%llX", *next++);
        std::string text = digits;
        if (static_cast<int>(text.size()) < width) {
            const bool negative = zero && !text.empty() && text[0] == '-';
            const std::string pad(static_cast<std::size_t>(width) - text.size(), zero ? '0' : ' ');
            text = negative ? "-" + pad + text.substr(1) : pad + text;
        }
        out += text;
        i = j;
    }
    return out;
}

} // namespace kvintor

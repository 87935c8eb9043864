#include "movix/model/movix_strings.h"

#include "core/text/program_strings.h"
#include "resources/movix_strings.h"

#include <mutex>

namespace movix {

void RegisterMovixStrings()
{
    static std::once_flag once;
    std::call_once(once, [] { CProgramStrings::Instance().AddOwnTable(MovixStrings()); });
}

std::string LoadString(int id)
{
    RegisterMovixStrings();
    if (auto text = CProgramStrings::Instance().FindAnywhere(id); text && !text->empty())
        return *text;
    return "String" + std::to_string(id);
}

} // namespace movix

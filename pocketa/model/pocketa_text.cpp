#include "pocketa/model/pocketa_text.h"

#include "core/text/program_strings.h"
#include "resources/pocketa_strings.h"

#include <mutex>

namespace {
std::mutex g_LogLock;
std::function<void(const std::string&)> g_Log;

void EnsureOwnTable()
{
    static std::once_flag once;
    std::call_once(once, [] { CProgramStrings::Instance().AddOwnTable(PocketaStrings()); });
}
} // namespace

void SetMissingStringLog(std::function<void(const std::string&)> log)
{
    std::lock_guard lock(g_LogLock);
    g_Log = std::move(log);
}

std::string LoadResString(int id)
{
    if (id == 0)
        return {};
    EnsureOwnTable();
    if (auto text = CProgramStrings::Instance().FindInResourceModule(id); text && !text->empty())
        return *text;
    std::function<void(const std::string&)> log;
    {
        std::lock_guard lock(g_LogLock);
        log = g_Log;
    }
    if (log)
        log("No find resource " + std::to_string(id));
    return "String" + std::to_string(id);
}

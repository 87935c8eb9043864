#include "kvintor/link/thread_watch.h"

#include "kvintor/link/bus_logs.h"
#include "kvintor/link/kv_strings.h"
#include "kvintor/link/kvintor_ids.h"

namespace kvintor {

void JoinReporting(platform::WatchedThread& thread, const std::string& name, CBadLog* log, platform::Clock& clock,
                   std::chrono::seconds report)
{
    thread.Join(
        report,
        [&] {
            if (log != nullptr)
                log->WriteLine(name + kvintor::LoadString(kvintor::ids::kThreadNotEnding));
        },
        clock);
}

} // namespace kvintor

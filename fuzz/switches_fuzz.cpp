// Switches: any arguments (NUL-separated in the input) parse without a crash; after
// FinishSwitches the values are in the ranges the link takes.

#include "core/app/desktop_line_info.h"
#include "fuzz/fuzz_check.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::string> args(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0)
            args.emplace_back();
        else
            args.back().push_back(static_cast<char>(data[i]));
    }
    CDesktopLineInfo info;
    info.ParseCommandLine(args);
    DesktopSwitches sw = info.m_Switches;
    const SwitchCheck check = FinishSwitches(sw);
    if (sw.R > 0) {
        FUZZ_CHECK(sw.N == sw.R + kManagerChannelBase);
        FUZZ_CHECK(sw.S == 7 && sw.U == 0 && sw.A == 1 && sw.addressGiven);
        FUZZ_CHECK(check == SwitchCheck::Ok);
    } else if (check == SwitchCheck::Ok) {
        FUZZ_CHECK(sw.S != -1 || sw.R > 0);
    }
    // The computer name comes back trimmed.
    FUZZ_CHECK(sw.C.empty() || (sw.C.front() != ' ' && sw.C.back() != ' '));
    return 0;
}

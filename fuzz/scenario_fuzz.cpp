// Movix's scenario files: any line gives a valid frame to replay or nothing, and the line
// reader never hands on more than the longest line. A delay of 0 or less is the file's
// (the replay sends such a line at once), not a fault.

#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_input.h"
#include "movix/model/scenario.h"

#include <sstream>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::istringstream file(fuzz::Text(std::span<const std::uint8_t>(data, size)));
    std::string line;
    for (int lines = 0; lines < 10000; ++lines) {
        const ScenarioRead read = ReadScenarioLine(file, line);
        if (read != ScenarioRead::Line)
            break;
        FUZZ_CHECK(line.size() <= kScenarioMaxLine);
        if (const auto step = ParseScenarioLine(line)) {
            FUZZ_CHECK(step->frame.Length() <= CPackFrame::kMaxLength);
            FUZZ_CHECK(step->frame.IsValid());
        }
    }
    (void)ParseScenarioLine(fuzz::Text(std::span<const std::uint8_t>(data, size)));
    return 0;
}

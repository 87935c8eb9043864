// Scenara's scripts: any bytes parse into at least one step within the language's bounds, with
// keys that a station takes, or give an error with the file's name; nothing is read from a
// file the text does not include.

#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_input.h"
#include "tools/scenara/script.h"

using namespace scenara;

namespace {

void Check(const StepList& steps, int depth)
{
    FUZZ_CHECK(depth <= 64);
    for (const ScriptStep& step : steps) {
        FUZZ_CHECK(step.keys.size() <= 6);
        for (char c : step.keys)
            FUZZ_CHECK(IsKeyByte(static_cast<unsigned char>(c)));
        FUZZ_CHECK(step.timeout >= 1 && step.timeout <= 100);
        FUZZ_CHECK(step.tries >= 1 && step.tries <= 100);
        for (const ScriptAnswer& answer : step.answers) {
            FUZZ_CHECK(answer.pattern.size() == 32);
            FUZZ_CHECK(answer.hasSteps || answer.steps.empty());
            Check(answer.steps, depth + 1);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const ParseResult result = ParseScriptText("fuzz.scr", fuzz::Text(std::span<const std::uint8_t>(data, size)));
    if (result.ok) {
        FUZZ_CHECK(!result.steps.empty());
        Check(result.steps, 0);
    } else {
        FUZZ_CHECK(result.error.find("fuzz.scr") != std::string::npos);
    }
    return 0;
}

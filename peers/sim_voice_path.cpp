#include "core/bus/self_test_pack.h"
#include "peers/sim_devices.h"

#include <algorithm>
#include <array>

namespace peers {

namespace {

constexpr int kOpQuery = 63;
constexpr int kOpValues = 8;
constexpr int kCriterionByte = 10;
constexpr int kValuesBytes = 33;

std::vector<std::uint8_t> Sextets(std::span<const std::uint8_t> bytes)
{
    std::vector<std::uint8_t> out(kSextetArea, 0);
    const int n = PackSextets(bytes, out);
    out.resize(static_cast<std::size_t>(std::max(n, 0)));
    return out;
}

// A measurement: the new value, the running average, and one attempt less while the quality
// stays below a criterion that is set (the unit counts a fault at zero).
void Measure(SelfTestConfig& test, int criterion)
{
    test.measured = std::clamp(test.measureResult, 0, 255);
    test.average = (test.average + test.measured + 1) / 2;
    if (criterion > 0 && test.measured < criterion)
        test.attemptsLeft = std::max(0, test.attemptsLeft - 1);
    else
        test.attemptsLeft = test.attempts;
}

} // namespace

void SelfTestAnswer(const DeviceKey& key, LiftUnitConfig& unit, const CPack& request, bool refuse,
                    std::vector<CPack>& answers, DeviceEvent& event)
{
    SelfTestConfig& test = unit.selfTest;
    if (refuse || !test.supported) {
        answers.push_back(LiftUnitAnswer(key, request, kSelfTestSubCommand, {}, true));
        event.outcome = "refused";
        return;
    }
    std::array<std::uint8_t, 3> head{};
    request.GetPayloadBytes(head);
    const int op = head[0];
    if (op == kOpQuery) {
        const std::array<std::uint8_t, 4> data{kOpQuery, 0, static_cast<std::uint8_t>(test.available ? 0x10 : 0), 0};
        answers.push_back(LiftUnitAnswer(key, request, kSelfTestSubCommand, {data.begin(), data.end()}, false));
        event.outcome = "answered";
        return;
    }
    if (op != kOpValues) {
        event.outcome = "not simulated";
        return;
    }
    const int criterion = unit.nvram[kCriterionByte];
    const bool measure = head[1] == 1;
    if (measure)
        Measure(test, criterion);
    std::array<std::uint8_t, kValuesBytes> values{};
    values[0] = kOpValues;
    values[1] = static_cast<std::uint8_t>(criterion);
    values[2] = static_cast<std::uint8_t>(test.measured);
    values[3] = static_cast<std::uint8_t>(test.average);
    values[4] = static_cast<std::uint8_t>(test.attemptsLeft);
    answers.push_back(LiftUnitAnswer(key, request, kSelfTestSubCommand, Sextets(values), false));
    event.outcome = measure ? "measured" : "answered";
}

} // namespace peers

// Building the catalogue from its embedded data, and lookups in the largest dictionary.

#include <benchmark/benchmark.h>

#include "catalog/station_catalog.h"

namespace {

constexpr int kThyssenKey = 14;

void BM_BuildCatalogue(benchmark::State& state)
{
    for (auto _ : state) {
        StationMessageCatalog catalog;
        benchmark::DoNotOptimize(catalog.Dictionaries().data());
    }
}
BENCHMARK(BM_BuildCatalogue)->Unit(benchmark::kMicrosecond);

// A value near the end of the dictionary, and a miss that walks every row.
void BM_StructuredLookupLargest(benchmark::State& state)
{
    StationMessageCatalog catalog;
    const int sub = static_cast<int>(state.range(0));
    for (auto _ : state) {
        StationMessage* row = FindStructuredMessage(catalog, kThyssenKey, 1, sub, 0x10);
        benchmark::DoNotOptimize(row);
    }
}
BENCHMARK(BM_StructuredLookupLargest)->Arg(0xFF)->Arg(0x38);

void BM_CodeLookupMissLargest(benchmark::State& state)
{
    const StationMessageCatalog catalog;
    for (auto _ : state) {
        benchmark::DoNotOptimize(FindMessageByCode(catalog, kThyssenKey, 0xFF01));
    }
}
BENCHMARK(BM_CodeLookupMissLargest);

void BM_LookupAndFormat(benchmark::State& state)
{
    StationMessageCatalog catalog;
    for (auto _ : state) {
        const StationMessage* row = FindStructuredMessage(catalog, kThyssenKey, 1, 0x0F, 0x0D);
        std::string line = row != nullptr ? FormatStationMessage(0x0D, *row) : std::string();
        benchmark::DoNotOptimize(line.data());
    }
}
BENCHMARK(BM_LookupAndFormat);

} // namespace

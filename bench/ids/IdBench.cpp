// Identifiers travel as texts inside spool records and key every map of the
// object model; media formats are copied with every rendering.
#include "foundation/Id.h"
#include "foundation/VsmAudioFormat.h"

#include <benchmark/benchmark.h>

#include <map>

static void IdToString(benchmark::State& state) {
    const CId id(0x5AFAB4C2, 0xAD8111D2, 0x8FDF0010, 0x4BD0F194);
    for (auto _ : state)
        benchmark::DoNotOptimize(id.ToString());
}
BENCHMARK(IdToString);

// The text spells the same identifier that IdToString renders, so the two benchmarks cover both
// directions for one value. Parsing overwrites the same object on each pass.
static void IdFromString(benchmark::State& state) {
    CId id(0, 0, 0, 0);
    for (auto _ : state)
        benchmark::DoNotOptimize(id.FromString("{5afab4c2-ad81-11d2-8fdf-00104bd0f194}"));
}
BENCHMARK(IdFromString);

static void IdMapLookup(benchmark::State& state) {
    std::map<CId, int> map;
    // Adding i to 1000 alone keeps the 10,000 keys distinct. The product in the last field wraps
    // modulo 2^32, which is well defined for unsigned values.
    for (uint32_t i = 0; i < 10000; ++i)
        map.emplace(CId(7, 8, 1000 + i, i * 2654435761u), static_cast<int>(i));
    // Built by the loop's formula for i = 5000, so the lookup finds an entry.
    const CId key(7, 8, 1000 + 5000, 5000 * 2654435761u);
    for (auto _ : state)
        benchmark::DoNotOptimize(map.find(key));
}
BENCHMARK(IdMapLookup);

static void MediaFormatCopy(benchmark::State& state) {
    CVsmMediaFormat* format = CVsmAudioFormat::New(static_cast<uint32_t>(state.range(0)));
    for (auto _ : state) {
        // The time covers the copy and its deletion, so memory does not grow with the iterations.
        CVsmMediaFormat* copy = CVsmMediaFormat::Copy(format);
        CVsmMediaFormat::Delete(copy);
    }
    CVsmMediaFormat::Delete(format);
}
BENCHMARK(MediaFormatCopy)->Arg(92)->Arg(4096);

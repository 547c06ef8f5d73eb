// A post of 10,000 new objects: the spool pair built, then cleaned up after a
// successful post, next to saving the same objects into one buffer. Times are
// reported as counters in milliseconds; allocations per object are counted
// for the build and for the save alone.
#include "bench/services/BenchFacade.h"
#include "bench/support/AllocationCounter.h"
#include "bench/support/Yardsticks.h"
#include "foundation/InternalClassIds.h"
#include "foundation/PersistentFile.h"
#include "foundation/PersistentMemoryBuffer.h"
#include "objectmodel/VqsArrangement.h"
#include "objectmodel/VqsFactories.h"
#include "objectmodel/VqsProject.h"
#include "objectmodel/VqsTrack.h"
#include "persistence/PostSpool.h"
#include "services/VsmServices.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <vector>

namespace {

using vsm::bench::Clock;
using vsm::bench::Milliseconds;
using vsm::bench::NewFacade;

// The thread's processor time: on a machine shared with other work the wall
// clock also counts the waits for a processor.
double CpuMilliseconds() {
    // Brackets only the work of the calling thread; processor time that other threads spend during
    // a build is left out.
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    // Joins the two fields into milliseconds: 1 s and 500,000,000 ns give 1000 + 500 = 1500.
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Both the size NewProject stops at and the divisor of the per-object counters, so the two stay in
// step when it changes.
constexpr int kPostedObjects = 10000;

// The project of a post: 10,000 new objects, the project and arrangements of
// 99 tracks each, all new; depth first.
std::vector<CVqsObject*> NewProject(CVsmServices* services) {
    auto* project = static_cast<CVqsProject*>(CreateVqsObject(INTERNAL_CLSID_VESMAR_PROJECT));
    // BM_Post drops the returned list and hands CreatePostSpool nothing but the spool, so the
    // project has to be known to the facade beforehand.
    services->SetActiveProject(project->GetObjectId());
    project->MarkNew();
    std::vector<CVqsObject*> objects{project};
    // A full round adds one arrangement and 99 tracks. From the project alone, 99 rounds reach
    // 9,901 objects; the last adds an arrangement and 98 tracks. The size check in the inner loop
    // stops it there, where a 99th track would make 10,001.
    while (static_cast<int>(objects.size()) < kPostedObjects) {
        CVqsArrangement* arrangement = nullptr;
        project->CreateArrangement(&arrangement);
        arrangement->MarkNew();
        objects.push_back(arrangement);
        for (int t = 0; t < 99 && static_cast<int>(objects.size()) < kPostedObjects; ++t) {
            CVqsTrack* track = nullptr;
            arrangement->CreateTrack(&track);
            track->MarkNew();
            // Each object is listed after its parent, so the save benchmarks that walk the list
            // save a parent before its children.
            objects.push_back(track);
        }
    }
    return objects;
}

// Keeps its own sums beside the library's timer, so that build and clean-up can be told apart
// within one iteration.
void BM_Post(benchmark::State& state) {
    double build = 0;
    double buildCpu = 0;
    double cleanUp = 0;
    double bytes = 0;
    uint64_t buildAllocations = 0;
    for (auto _ : state) {
        // A new facade and project for every run, made off the clock: a second post of the same
        // objects would miss the work of their first save.
        state.PauseTiming();
        CVsmServices* services = NewFacade();
        NewProject(services);
        state.ResumeTiming();
        // Read before the spool object is made, so that allocation counts towards the build too.
        const uint64_t allocationsBefore = AllocationCount();
        auto start = Clock::now();
        const double cpuStart = CpuMilliseconds();
        auto* spool = new CPostSpool;
        if (services->CreatePostSpool(spool) != 0)
            state.SkipWithError("the post spool failed");
        // The build ends here, so the Close below falls into neither build_ms nor clean_up_ms.
        build += Milliseconds(start);
        buildCpu += CpuMilliseconds() - cpuStart;
        buildAllocations += AllocationCount() - allocationsBefore;
        spool->Close();
        // The sizes are taken after Close and before the clean-up gets the spool, which is not
        // touched again afterwards. The sum is assigned, not added up, so spool_bytes is that of
        // the last run.
        bytes = static_cast<double>(CPersistentFile::GetFileSize(spool->GetChangeSpoolPath()) +
                                    CPersistentFile::GetFileSize(spool->GetMediaSpoolPath()));
        start = Clock::now();
        services->CleanUpAfterPost(spool);
        cleanUp += Milliseconds(start);
        state.PauseTiming();
        delete services;
        state.ResumeTiming();
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["build_ms"] = build / runs;
    state.counters["build_cpu_ms"] = buildCpu / runs;
    state.counters["clean_up_ms"] = cleanUp / runs;
    // Divided by runs and then by objects: 600,000 allocations over 3 runs are 200,000 a run, or
    // 20 an object.
    state.counters["build_allocs/object"] =
        static_cast<double>(buildAllocations) / runs / kPostedObjects;
    state.counters["spool_bytes"] = bytes;
}

// Saves the same objects in every iteration, so what only a first save has to create is spread
// over all the iterations.
void BM_SaveToStoreAlone(benchmark::State& state) {
    CVsmServices* services = NewFacade();
    const std::vector<CVqsObject*> objects = NewProject(services);
    double bytes = 0;
    // One reading around the whole loop is enough, because no set-up happens inside it.
    const uint64_t allocationsBefore = AllocationCount();
    for (auto _ : state) {
        // A new buffer for each pass keeps store_bytes the size of one save instead of a growing
        // total.
        CPersistentMemoryBuffer store(1 << 20);
        for (CVqsObject* object : objects) {
            object->PreSave();
            object->SaveToStore(&store);
        }
        bytes = static_cast<double>(store.GetSize());
        benchmark::DoNotOptimize(store.GetBuffer());
    }
    state.counters["store_bytes"] = bytes;
    state.counters["allocs/object"] = static_cast<double>(AllocationCount() - allocationsBefore) /
                                      static_cast<double>(state.iterations()) / kPostedObjects;
    delete services;
}

// The same save of objects just made, as a post meets them: their first save
// also creates the properties PreSave writes.
void BM_SaveFreshObjectsAlone(benchmark::State& state) {
    double bytes = 0;
    uint64_t allocations = 0;
    for (auto _ : state) {
        state.PauseTiming();
        CVsmServices* services = NewFacade();
        const std::vector<CVqsObject*> objects = NewProject(services);
        state.ResumeTiming();
        // Read inside the loop, after the set-up: PauseTiming stops the clock but not the
        // allocation counter, so a reading around the loop would also count the objects NewProject
        // makes.
        const uint64_t allocationsBefore = AllocationCount();
        CPersistentMemoryBuffer store(1 << 20);
        for (CVqsObject* object : objects) {
            object->PreSave();
            object->SaveToStore(&store);
        }
        allocations += AllocationCount() - allocationsBefore;
        bytes = static_cast<double>(store.GetSize());
        benchmark::DoNotOptimize(store.GetBuffer());
        state.PauseTiming();
        delete services;
        state.ResumeTiming();
    }
    state.counters["store_bytes"] = bytes;
    state.counters["allocs/object"] =
        static_cast<double>(allocations) / static_cast<double>(state.iterations()) / kPostedObjects;
}

} // namespace

// The fixed count becomes part of the reported name, "BM_Post/iterations:3", which the table in
// main has to repeat.
BENCHMARK(BM_Post)->Unit(benchmark::kMillisecond)->Iterations(3);
// Reported in milliseconds to match build_ms, which main sets against this benchmark's real_time.
BENCHMARK(BM_SaveToStoreAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveFreshObjectsAlone)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv) {
    // The names and counter keys are plain strings that must match the registered benchmarks and
    // the counters they set; renaming either means changing the rows here.
    return RunBenchmarksWithYardsticks(
        argc, argv,
        {{"BM_Post/iterations:3", "BM_SaveToStoreAlone", "build_ms", 1, "<= 2", "real_time"},
         {"BM_Post/iterations:3", "BM_SaveFreshObjectsAlone/iterations:3", "build_ms", 1, "<= 2",
          "real_time"},
         {"BM_Post/iterations:3", "BM_SaveToStoreAlone", "build_allocs/object", 1, "",
          "allocs/object"},
         {"BM_Post/iterations:3", "BM_SaveFreshObjectsAlone/iterations:3", "build_allocs/object", 1,
          "", "allocs/object"}});
}

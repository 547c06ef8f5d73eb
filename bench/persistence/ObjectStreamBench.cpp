// Loading and saving the object stream: 10,000 objects of 15 properties each,
// shaped like the object model's (texts, identifiers, dates, numbers, an edit
// rate), each freed at once or all kept alive as a project load keeps them,
// the kept load also at 100,000 and 1,000,000 objects. Reports objects per
// second, heap allocations per object and, for the kept objects, the heap
// they hold beside the bytes of their stream, and ends with each figure beside
// its yardstick: the rates, allocations and memory aimed at, and the load
// beside the save of the same objects.
#include "bench/support/AllocationCounter.h"
#include "bench/support/Yardsticks.h"
#include "foundation/Factory.h"
#include "foundation/PersistentMemoryBuffer.h"
#include "foundation/VsmEditRate.h"
#include "persistence/Persistent.h"
#include "persistence/PropertyIds.h"
#include "tests/support/ObjectModelShapes.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace {

const CId kBenchClassId(0x0BE4C400, 1, 2, 3);
constexpr int kObjects = 10000;

// What the load and the save aim at.
constexpr double kLoadGoalPerSecond = 1.5e6;
constexpr double kLoadGoalAllocations = 5;
constexpr double kKeptGoalAllocations = 4;
constexpr double kSaveGoalPerSecond = 1.0e6;
// Loaded objects hold at most this many times the bytes of their stream.
constexpr double kKeptGoalMemoryPerStreamByte = 2;

class CBenchObject : public CPersistent {
public:
    CId GetClassId() override { return kBenchClassId; }
};

CFactory<CBenchObject>& Factory() {
    static CFactory<CBenchObject> factory(kBenchClassId);
    return factory;
}

// The stream of at least this many objects, from position 0; a larger count
// asked later appends to it.
CPersistentMemoryBuffer& Stream(int objects = kObjects) {
    static CPersistentMemoryBuffer* store = [] {
        Factory();
        return new CPersistentMemoryBuffer(1 << 20);
    }();
    static int written = 0;
    if (written < objects) {
        store->SetPosition(store->GetSize());
        for (; written < objects; ++written) {
            CBenchObject object;
            vsm::test::FillLikeAnObjectModelObject(object, written);
            object.SaveToStore(store);
        }
    }
    return *store;
}

// The heap's bytes in use, blocks mapped on their own included.
double HeapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd);
}

void BM_LoadObjects(benchmark::State& state) {
    CPersistentMemoryBuffer& store = Stream();
    uint64_t allocations = 0;
    for (auto _ : state) {
        store.ResetPosition();
        const uint64_t before = AllocationCount();
        for (int i = 0; i < kObjects; ++i) {
            int32_t status = 0;
            std::unique_ptr<CPersistent> object(CPersistent::CreateFromStore(&store, &status));
            if (!object || status != 0) {
                state.SkipWithError("a stored object did not read back");
                return;
            }
            benchmark::DoNotOptimize(object.get());
        }
        allocations += AllocationCount() - before;
    }
    state.SetItemsProcessed(state.iterations() * kObjects);
    state.SetBytesProcessed(state.iterations() * store.GetSize());
    state.counters["allocs/object"] = benchmark::Counter(
        static_cast<double>(allocations) / static_cast<double>(state.iterations() * kObjects));
    state.counters["goal_items_per_second"] = kLoadGoalPerSecond;
    state.counters["goal_allocs/object"] = kLoadGoalAllocations;
}
BENCHMARK(BM_LoadObjects)->Unit(benchmark::kMillisecond);

// As a project load does: every object read stays alive until the whole stream
// is in, so no freed memory serves the next object. The objects go outside
// the timing, as a project's go when it closes. The heap they hold is
// measured when the last is in, which is the load's peak.
void BM_LoadObjectsKeptAlive(benchmark::State& state) {
    const auto objects = static_cast<int>(state.range(0));
    CPersistentMemoryBuffer& store = Stream(objects);
    std::vector<std::unique_ptr<CPersistent>> loaded;
    loaded.reserve(static_cast<size_t>(objects));
    uint64_t allocations = 0;
    double held = 0;
    int32_t streamBytes = 0;
    // mallinfo2 walks the heap's free lists: outside the timing.
    double heapBefore = HeapInUse();
    for (auto _ : state) {
        store.ResetPosition();
        const uint64_t before = AllocationCount();
        for (int i = 0; i < objects; ++i) {
            int32_t status = 0;
            loaded.emplace_back(CPersistent::CreateFromStore(&store, &status));
            if (!loaded.back() || status != 0) {
                state.SkipWithError("a stored object did not read back");
                return;
            }
        }
        allocations += AllocationCount() - before;
        state.PauseTiming();
        held = std::max(held, HeapInUse() - heapBefore);
        streamBytes = store.GetPosition();
        loaded.clear();
        heapBefore = HeapInUse();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * objects);
    state.SetBytesProcessed(state.iterations() * streamBytes);
    state.counters["allocs/object"] = benchmark::Counter(
        static_cast<double>(allocations) / static_cast<double>(state.iterations() * objects));
    state.counters["held_MB"] = held / 1e6;
    state.counters["held_bytes/object"] = held / objects;
    state.counters["stream_bytes/object"] = static_cast<double>(streamBytes) / objects;
    state.counters["goal_held_bytes/object"] = kKeptGoalMemoryPerStreamByte * streamBytes / objects;
    state.counters["goal_items_per_second"] = kLoadGoalPerSecond;
    state.counters["goal_allocs/object"] = kKeptGoalAllocations;
}
BENCHMARK(BM_LoadObjectsKeptAlive)
    ->Arg(kObjects)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond);

void BM_SaveObjects(benchmark::State& state) {
    Factory();
    std::vector<std::unique_ptr<CBenchObject>> objects;
    for (int i = 0; i < kObjects; ++i) {
        objects.push_back(std::make_unique<CBenchObject>());
        vsm::test::FillLikeAnObjectModelObject(*objects.back(), i);
    }
    CPersistentMemoryBuffer store(1 << 20);
    uint64_t allocations = 0;
    for (auto _ : state) {
        store.Truncate(0);
        const uint64_t before = AllocationCount();
        for (auto& object : objects)
            object->SaveToStore(&store);
        allocations += AllocationCount() - before;
        benchmark::DoNotOptimize(store.GetBuffer());
    }
    state.SetItemsProcessed(state.iterations() * kObjects);
    state.SetBytesProcessed(state.iterations() * store.GetSize());
    state.counters["allocs/object"] = benchmark::Counter(
        static_cast<double>(allocations) / static_cast<double>(state.iterations() * kObjects));
    state.counters["goal_items_per_second"] = kSaveGoalPerSecond;
}
BENCHMARK(BM_SaveObjects)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    const std::string load = "BM_LoadObjects";
    const std::string save = "BM_SaveObjects";
    std::vector<Yardstick> yardsticks = {
        {load, load, "items_per_second", 1, ">= 1", "goal_items_per_second"},
        {load, load, "allocs/object", 1, "<= 1", "goal_allocs/object"},
        {save, save, "items_per_second", 1, ">= 1", "goal_items_per_second"},
        {load, save, "items_per_second"},
    };
    for (const char* count : {"10000", "100000", "1000000"}) {
        const std::string kept = std::string("BM_LoadObjectsKeptAlive/") + count;
        yardsticks.push_back({kept, kept, "items_per_second", 1, ">= 1", "goal_items_per_second"});
        yardsticks.push_back({kept, kept, "allocs/object", 1, "<= 1", "goal_allocs/object"});
        yardsticks.push_back(
            {kept, kept, "held_bytes/object", 1, "<= 1", "goal_held_bytes/object"});
    }
    return RunBenchmarksWithYardsticks(argc, argv, yardsticks);
}

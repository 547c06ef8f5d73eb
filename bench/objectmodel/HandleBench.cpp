// A property read through a public handle against the same read on the
// internal object, on a project of 10,000 objects: the handle finds its object
// in the services' registry, opens a log scope and checks the result on every
// call. Run with the log closed (the case hosts live with), measured against
// the internal read, and open (every call writes its entry line), measured
// against writing that line alone. Allocations are counted per call: with the
// log closed a read allocates nothing. A set through a handle is measured
// beside the internal set, alone and with another thread using handles.
#include "bench/support/AllocationCounter.h"
#include "bench/support/Yardsticks.h"
#include "foundation/InternalClassIds.h"
#include "foundation/VsmLogWin.h"
#include "objectmodel/VqsArrangement.h"
#include "objectmodel/VqsFactories.h"
#include "objectmodel/VqsProject.h"
#include "objectmodel/VqsTrack.h"
#include "objectmodel/VsmArrangement.h"
#include "objectmodel/VsmObjectFactories.h"
#include "persistence/PropertyIds.h"
#include "services/VsmServices.h"
#include "tests/support/TempFolder.h"

#include <benchmark/benchmark.h>

#include <future>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <thread>

namespace {

constexpr int kCalls = 1000000;
constexpr int kArrangements = 9;
constexpr int kTracksPerArrangement = 10;
constexpr int kEventsPerTrack = 110;
// 1 project + 9 arrangements + 90 tracks + 9,900 clip events.
static_assert(1 + kArrangements * (1 + kTracksPerArrangement * (1 + kEventsPerTrack)) == 10000);

// A logged-on facade holding the project; returns the last arrangement, whose
// tempo is read.
CVqsArrangement& Project() {
    static CVqsArrangement* arrangement = [] {
        auto* services = new CVsmServices;
        services->SetLocalUser("bench", 7);
        services->SetLoggedOn(true);
        auto* project = static_cast<CVqsProject*>(CreateVqsObject(INTERNAL_CLSID_VESMAR_PROJECT));
        CVqsArrangement* made = nullptr;
        for (int a = 0; a < kArrangements; ++a) {
            project->CreateArrangement(&made);
            for (int t = 0; t < kTracksPerArrangement; ++t) {
                CVqsTrack* track = nullptr;
                made->CreateTrack(&track);
                for (int e = 0; e < kEventsPerTrack; ++e) {
                    CVqsClipEvent* event = nullptr;
                    track->CreateClipEvent(&event);
                }
            }
        }
        made->SetInt32Property(PROP_TEMPO, 120);
        return made;
    }();
    return *arrangement;
}

std::unique_ptr<CVsmArrangement> HandleOf(CVqsArrangement& arrangement) {
    std::unique_ptr<CVsmObject> handle(CreateVsmObject(INTERNAL_CLSID_VESMAR_ARRANGEMENT));
    handle->SetObjectId(arrangement.GetObjectId());
    return std::unique_ptr<CVsmArrangement>(static_cast<CVsmArrangement*>(handle.release()));
}

// The process's log, writing into a fresh folder while the object lives.
class OpenLog {
public:
    OpenLog() {
        mkdir(m_folder.file("Logs").c_str(), 0700);
        DestroyLog();
        (new CVsmLogWin(m_folder.file("bench")))->Initialize();
    }
    ~OpenLog() { DestroyLog(); }
    OpenLog(const OpenLog&) = delete;
    OpenLog& operator=(const OpenLog&) = delete;

private:
    vsm::test::TempFolder m_folder;
};

void CountAllocations(benchmark::State& state, uint64_t before) {
    state.counters["allocs/call"] = benchmark::Counter(
        static_cast<double>(AllocationCount() - before) / static_cast<double>(state.iterations()));
}

void BM_HandleGetTempo_LogClosed(benchmark::State& state) {
    auto handle = HandleOf(Project());
    const uint64_t before = AllocationCount();
    for (auto _ : state)
        benchmark::DoNotOptimize(handle->GetTempo());
    CountAllocations(state, before);
}
BENCHMARK(BM_HandleGetTempo_LogClosed)->Iterations(kCalls);

void BM_HandleGetTempo_LogOpen(benchmark::State& state) {
    auto handle = HandleOf(Project());
    OpenLog log;
    const uint64_t before = AllocationCount();
    for (auto _ : state)
        benchmark::DoNotOptimize(handle->GetTempo());
    CountAllocations(state, before);
}
BENCHMARK(BM_HandleGetTempo_LogOpen)->Iterations(kCalls);

void BM_InternalGetInt32Property(benchmark::State& state) {
    CVqsArrangement& arrangement = Project();
    const uint64_t before = AllocationCount();
    for (auto _ : state) {
        int32_t tempo = 0;
        arrangement.GetInt32Property(PROP_TEMPO, &tempo);
        benchmark::DoNotOptimize(tempo);
    }
    CountAllocations(state, before);
}
BENCHMARK(BM_InternalGetInt32Property)->Iterations(kCalls);

// A property set through a handle: it holds every other thread's handle calls
// off while it changes the object, a fence the more costly once another
// thread has used the registry. Beside the internal set.
void BM_HandleSetTempo_LogClosed(benchmark::State& state) {
    auto handle = HandleOf(Project());
    int32_t tempo = 100;
    for (auto _ : state)
        handle->SetTempo(++tempo & 0xFF);
}
BENCHMARK(BM_HandleSetTempo_LogClosed)->Iterations(kCalls);

void BM_HandleSetTempo_AnotherThreadListed(benchmark::State& state) {
    auto handle = HandleOf(Project());
    // A host thread that read through a handle once and lives on.
    std::promise<void> done;
    std::promise<void> listed;
    std::thread other([&] {
        HandleOf(Project())->GetTempo();
        listed.set_value();
        done.get_future().wait();
    });
    listed.get_future().wait();
    int32_t tempo = 100;
    for (auto _ : state)
        handle->SetTempo(++tempo & 0xFF);
    done.set_value();
    other.join();
}
BENCHMARK(BM_HandleSetTempo_AnotherThreadListed)->Iterations(kCalls / 10);

void BM_InternalSetInt32Property(benchmark::State& state) {
    CVqsArrangement& arrangement = Project();
    int32_t tempo = 100;
    for (auto _ : state)
        arrangement.SetInt32Property(PROP_TEMPO, ++tempo & 0xFF);
}
BENCHMARK(BM_InternalSetInt32Property)->Iterations(kCalls);

// The handle's entry line written on its own, as the open log writes it.
void BM_LogLineAlone(benchmark::State& state) {
    OpenLog log;
    const uint64_t before = AllocationCount();
    for (auto _ : state)
        GetLog()->Log("CVsmArrangement::GetTempo", LOG_LEVEL_VERBOSE);
    CountAllocations(state, before);
}
BENCHMARK(BM_LogLineAlone)->Iterations(kCalls);

} // namespace

int main(int argc, char** argv) {
    return RunBenchmarksWithYardsticks(
        argc, argv,
        {{"BM_HandleGetTempo_LogClosed/iterations:1000000",
          "BM_InternalGetInt32Property/iterations:1000000", "real_time", 1, "<= 2"},
         {"BM_HandleGetTempo_LogOpen/iterations:1000000", "BM_LogLineAlone/iterations:1000000",
          "real_time", 1, "<= 1.2"},
         {"BM_HandleGetTempo_LogClosed/iterations:1000000",
          "BM_InternalGetInt32Property/iterations:1000000", "allocs/call"},
         {"BM_HandleGetTempo_LogOpen/iterations:1000000", "BM_LogLineAlone/iterations:1000000",
          "allocs/call"}});
}

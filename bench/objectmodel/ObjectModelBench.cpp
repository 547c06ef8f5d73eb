// The object model on a real facade: building and destroying a tree of
// 100,000 objects, a deep modification query over it, a walk that destroys
// every other of 10,000 clip events as it goes, a user-name lookup that misses
// every object, and the destruction of many children of one class at growing
// sizes (it must stay linear). The yardstick in the same run makes and frees
// as many bare property bags holding the seven properties every object gets.
#include "channel/IMessenger.h"
#include "foundation/InternalClassIds.h"
#include "objectmodel/VqsArrangement.h"
#include "objectmodel/VqsClipEvent.h"
#include "objectmodel/VqsFactories.h"
#include "objectmodel/VqsProject.h"
#include "objectmodel/VqsTrack.h"
#include "persistence/Persistent.h"
#include "services/VsmServices.h"

#include <benchmark/benchmark.h>

#include <ctime>
#include <memory>
#include <vector>

namespace {

constexpr int kArrangements = 100;
constexpr int kTracksPerArrangement = 10;
constexpr int kEventsPerTrack = 99;
// 1 project + 100 arrangements + 1,000 tracks + 99,000 clip events.
constexpr int kTreeObjects =
    1 + kArrangements * (1 + kTracksPerArrangement * (1 + kEventsPerTrack));
constexpr int kWalkedEvents = 10000;

// A facade with a logged-on user for the whole program.
CVsmServices& Services() {
    static CVsmServices* services = [] {
        auto* made = new CVsmServices;
        made->SetLocalUser("bench", 7);
        made->SetLoggedOn(true);
        return made;
    }();
    return *services;
}

// Builds the tree through the object model's own create operations; returns
// the project and the last clip event.
CVqsProject* BuildTree(CVqsClipEvent** last) {
    auto* project = static_cast<CVqsProject*>(CreateVqsObject(INTERNAL_CLSID_VESMAR_PROJECT));
    for (int a = 0; a < kArrangements; ++a) {
        CVqsArrangement* arrangement = nullptr;
        project->CreateArrangement(&arrangement);
        for (int t = 0; t < kTracksPerArrangement; ++t) {
            CVqsTrack* track = nullptr;
            arrangement->CreateTrack(&track);
            for (int e = 0; e < kEventsPerTrack; ++e)
                track->CreateClipEvent(last);
        }
    }
    return project;
}

void BM_BuildAndDestroyTree(benchmark::State& state) {
    CVsmServices& services = Services();
    for (auto _ : state) {
        CVqsClipEvent* last = nullptr;
        BuildTree(&last);
        services.DeleteAllObjects();
    }
    state.SetItemsProcessed(state.iterations() * kTreeObjects);
}
BENCHMARK(BM_BuildAndDestroyTree)->Unit(benchmark::kMillisecond)->MinTime(2.0);

class CBareBag : public CPersistent {
public:
    CId GetClassId() override { return INTERNAL_CLSID_VESMAR_CLIP; }
};

void BM_BareBagsYardstick(benchmark::State& state) {
    const time_t now = time(nullptr);
    struct tm utc {};
    gmtime_r(&now, &utc);
    std::vector<std::unique_ptr<CBareBag>> bags(kTreeObjects);
    for (auto _ : state) {
        for (auto& bag : bags) {
            bag = std::make_unique<CBareBag>();
            bag->SetDateTimeProperty(PROP_CREATION_DATE_TIME, utc);
            bag->SetDateTimeProperty(PROP_LAST_MODIFIED_DATE_TIME, utc);
            bag->SetVesmarIdProperty(PROP_OWNER_ID, CId(0, 0, 0, 7));
            bag->SetVesmarIdProperty(PROP_OBJECT_ID, CId());
            bag->SetStringProperty(PROP_OWNER_NAME, "bench");
            bag->SetVesmarIdProperty(PROP_CREATOR_PRODUCT_ID, CId(1, 2, 3, 4));
            bag->SetStringProperty(PROP_CREATOR_VERSION, "");
        }
        for (auto& bag : bags)
            bag.reset();
    }
    state.SetItemsProcessed(state.iterations() * kTreeObjects);
}
BENCHMARK(BM_BareBagsYardstick)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_DeepIsModified(benchmark::State& state) {
    CVsmServices& services = Services();
    CVqsClipEvent* last = nullptr;
    CVqsProject* project = BuildTree(&last);
    // Only the last object anywhere is modified: the query visits them all.
    for (auto& entry : services.GetObjectRegistry())
        entry.second->SetModified(false);
    last->SetModified(true);
    for (auto _ : state) {
        bool modified = false;
        project->IsModified(&modified, true);
        benchmark::DoNotOptimize(modified);
    }
    state.SetItemsProcessed(state.iterations() * kTreeObjects);
    services.DeleteAllObjects();
}
BENCHMARK(BM_DeepIsModified)->Unit(benchmark::kMillisecond);

void BM_WalkDestroyingEveryOtherEvent(benchmark::State& state) {
    CVsmServices& services = Services();
    for (auto _ : state) {
        state.PauseTiming();
        auto* track = static_cast<CVqsTrack*>(CreateVqsObject(INTERNAL_CLSID_VESMAR_TRACK));
        for (int e = 0; e < kWalkedEvents; ++e) {
            CVqsClipEvent* event = nullptr;
            track->CreateClipEvent(&event);
        }
        state.ResumeTiming();
        CId id(0, 0, 0, 0);
        bool destroy = true;
        for (int32_t result = track->GetFirstEventId(&id); result == 0;
             result = track->GetNextEventId(&id)) {
            if (destroy)
                delete services.FindObject(id);
            destroy = !destroy;
        }
        state.PauseTiming();
        services.DeleteAllObjects();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kWalkedEvents);
}
BENCHMARK(BM_WalkDestroyingEveryOtherEvent)->Unit(benchmark::kMillisecond);

void BM_FindUserNameMiss(benchmark::State& state) {
    CVsmServices& services = Services();
    CVqsClipEvent* last = nullptr;
    BuildTree(&last);
    const CVesmarId stranger(0, 0, 0, 4242);
    for (auto _ : state)
        benchmark::DoNotOptimize(services.FindUserName(stranger));
    state.SetItemsProcessed(state.iterations() * kTreeObjects);
    services.DeleteAllObjects();
}
BENCHMARK(BM_FindUserNameMiss)->Unit(benchmark::kMillisecond);

void BM_DestroyManyChildrenOfOneClass(benchmark::State& state) {
    Services();
    const auto children = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto* track = static_cast<CVqsTrack*>(CreateVqsObject(INTERNAL_CLSID_VESMAR_TRACK));
        for (int e = 0; e < children; ++e) {
            CVqsClipEvent* event = nullptr;
            track->CreateClipEvent(&event);
        }
        CId id(0, 0, 0, 0);
        track->GetFirstEventId(&id);
        state.ResumeTiming();
        delete track;
    }
    state.SetComplexityN(children);
}
BENCHMARK(BM_DestroyManyChildrenOfOneClass)
    ->RangeMultiplier(4)
    ->Range(1 << 10, 1 << 16)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

} // namespace

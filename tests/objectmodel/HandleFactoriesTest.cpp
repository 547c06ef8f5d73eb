// The public handle factories: registered once, whichever of the host's
// threads makes the process's first handles, and each making its own kind.
#include "objectmodel/VsmObjectFactories.h"

#include "foundation/InternalClassIds.h"
#include "foundation/ObjectClassIds.h"
#include "objectmodel/VsmArrangement.h"
#include "objectmodel/VsmClip.h"
#include "objectmodel/VsmClipEvent.h"
#include "objectmodel/VsmCrossFade.h"
#include "objectmodel/VsmCustomObject.h"
#include "objectmodel/VsmFade.h"
#include "objectmodel/VsmProject.h"
#include "objectmodel/VsmTrack.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <memory>
#include <thread>
#include <vector>

namespace {

struct Kind {
    CId classId;
    bool (*isKind)(CVsmObject*);
};

template <class T> bool Is(CVsmObject* handle) {
    return dynamic_cast<T*>(handle) != nullptr;
}

} // namespace

// Run alone (as the test runner runs each case), these are the process's
// first handles: every thread starts at once, and none may tear down the
// factories another registered (the thread sanitizer build shows the race).
TEST(HandleFactories, TheFirstHandlesMadeOnManyThreadsAtOnceAreEachOfTheirKind) {
    const Kind kinds[] = {
        {CLSID_VESMAR_ARRANGEMENT, Is<CVsmArrangement>},
        {CLSID_VESMAR_CLIP, Is<CVsmClip>},
        {CLSID_VESMAR_CLIP_EVENT, Is<CVsmClipEvent>},
        {CLSID_VESMAR_CUSTOM, Is<CVsmCustomObject>},
        {CLSID_VESMAR_PROJECT, Is<CVsmProject>},
        {INTERNAL_CLSID_VESMAR_TRACK, Is<CVsmTrack>},
        {CLSID_VESMAR_FADE, Is<CVsmFade>},
        {CLSID_VESMAR_CROSS_FADE, Is<CVsmCrossFade>},
    };
    constexpr int kThreads = 8;
    std::latch start(kThreads);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            start.arrive_and_wait();
            for (const Kind& kind : kinds) {
                const std::unique_ptr<CVsmObject> handle(CreateVsmObject(kind.classId));
                if (!handle || !kind.isKind(handle.get()))
                    wrong.fetch_add(1);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
    // A rendering has no handle.
    EXPECT_EQ(CreateVsmObject(INTERNAL_CLSID_VESMAR_RENDERING), nullptr);
}

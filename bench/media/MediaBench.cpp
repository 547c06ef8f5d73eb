// Asset media on a real facade. A project of 1,000 assets with four renderings
// each, all media in files: asking every rendering whether its media is local,
// and re-rooting the project's cache folder (every rendering then matches its
// locators against the new cache); the yardstick in the same run asks the file
// system once per media file. And 100 MB of memory media set and read back
// through its locator file, beside a plain write and read of as many bytes.
#include "cache/CacheServices.h"
#include "foundation/InternalClassIds.h"
#include "foundation/Memory.h"
#include "media/VqsAsset.h"
#include "media/VqsRendering.h"
#include "objectmodel/VqsFactories.h"
#include "objectmodel/VqsProject.h"
#include "services/VsmServices.h"
#include "tests/support/TempFolder.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// With the four classes below this gives 4,000 renderings and as many media files.
constexpr int kAssets = 1000;
// The item counts and the locality check further down use a literal 4 for the length of this list,
// so a class added here has to be counted there too.
constexpr RendClassType kClasses[] = {ASSET_SOURCE_REND_CLASS, ASSET_STANDARD_REND_CLASS,
                                      ASSET_PREVIEW_REND_CLASS, ASSET_NO_LOSS_REND_CLASS};
// 104,857,600 bytes, which fits an int32_t, the type in which GetMediaCopy hands back the size.
constexpr int32_t kMemoryMediaBytes = 100 << 20;

// Both the set-up and the locality benchmark take the state from here. If they differed, the
// benchmark would ask about a state for which no media was set.
RendStateType StateOf(RendClassType renderClass) {
    return renderClass == ASSET_SOURCE_REND_CLASS ? ASSET_DECOMPRESSED_REND_STATE
                                                  : ASSET_COMPRESSED_REND_STATE;
}

// A private folder for everything the program writes, removed at exit.
const std::string& Folder() {
    // Function-local statics, so the folder is created and the variable set on the first call
    // only; later calls just return the path.
    static const vsm::test::TempFolder folder;
    static const bool isHome = setenv("VESMAR_HOME", folder.path().c_str(), 1) == 0;
    (void)isHome;
    return folder.path();
}

struct Project {
    CVqsProject* project = nullptr;
    std::vector<CVqsAsset*> assets;
    std::vector<std::string> mediaFiles;
    CVsmFileLocator firstCache;
    CVsmFileLocator secondCache;
};

// A logged-on facade and the project, made once for the whole program.
Project& TheProject() {
    // The benchmark library may call a benchmark function several times while it settles the
    // iteration count, so the set-up sits in a static initialiser that runs once. The project is
    // never deleted.
    static Project* made = [] {
        auto* services = new CVsmServices;
        services->SetLocalUser("bench", 7);
        services->SetLoggedOn(true);
        auto* p = new Project;
        p->firstCache.SetPath((Folder() + "/first").c_str());
        p->secondCache.SetPath((Folder() + "/second").c_str());
        p->project = static_cast<CVqsProject*>(CreateVqsObject(INTERNAL_CLSID_VESMAR_PROJECT));
        // The first cache is the resting state: BM_SetProjectFolderReroots moves away from it and
        // returns to it in each iteration.
        p->project->SetProjectFolder(&p->firstCache);
        const std::string media = Folder() + "/media";
        mkdir(media.c_str(), 0700);
        for (int a = 0; a < kAssets; ++a) {
            CVqsAsset* asset = nullptr;
            p->project->CreateAsset(&asset);
            p->assets.push_back(asset);
            for (const RendClassType renderClass : kClasses) {
                // The asset number and the numeric value of the class make up the name, so asset
                // 12 gets four files that start with take12.
                const std::string path =
                    media + "/take" + std::to_string(a) + "." + std::to_string(renderClass);
                // The temporary stream closes at the end of this statement, so the file is
                // complete on disk before its locator is handed over.
                std::ofstream(path) << "media of " << path;
                p->mediaFiles.push_back(path);
                const CVsmFileLocator file(path.c_str());
                // Source media is set through the asset itself. The other three classes need a
                // rendering created first, which is given its class before its media file.
                if (renderClass == ASSET_SOURCE_REND_CLASS) {
                    asset->SetSourceMediaFile(renderClass, StateOf(renderClass), &file);
                    continue;
                }
                CVqsRendering* rendering = nullptr;
                asset->CreateRendering(&rendering);
                rendering->SetClass(renderClass, true);
                rendering->SetMediaFile(StateOf(renderClass), &file, true);
            }
        }
        return p;
    }();
    return *made;
}

void BM_IsMediaLocalOfEveryRendering(benchmark::State& state) {
    Project& p = TheProject();
    int64_t local = 0;
    for (auto _ : state) {
        for (CVqsAsset* asset : p.assets) {
            for (const RendClassType renderClass : kClasses) {
                // Reset for each query, so a call that leaves the flag untouched counts as not
                // local.
                bool isLocal = false;
                asset->IsMediaLocal(renderClass, StateOf(renderClass), &isLocal);
                local += isLocal;
            }
        }
    }
    // The sum runs over all iterations: 3 iterations must find 3 * 1000 * 4 = 12,000 local media.
    // Checking after the loop keeps the comparison out of the measured time.
    if (local != state.iterations() * kAssets * 4)
        state.SkipWithError("media not local");
    state.SetItemsProcessed(state.iterations() * kAssets * 4);
}
BENCHMARK(BM_IsMediaLocalOfEveryRendering)->Unit(benchmark::kMillisecond);

void BM_StatEveryMediaFileYardstick(benchmark::State& state) {
    const Project& p = TheProject();
    for (auto _ : state) {
        for (const std::string& path : p.mediaFiles) {
            struct stat info {};
            // The result is handed to DoNotOptimize so that the call counts as used. One pass
            // makes 4,000 calls, the same item count as the locality benchmark, so items per
            // second compare directly.
            benchmark::DoNotOptimize(stat(path.c_str(), &info));
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(p.mediaFiles.size()));
}
BENCHMARK(BM_StatEveryMediaFileYardstick)->Unit(benchmark::kMillisecond);

// Each iteration moves the project to the other cache folder and back.
void BM_SetProjectFolderReroots(benchmark::State& state) {
    Project& p = TheProject();
    for (auto _ : state) {
        p.project->SetProjectFolder(&p.secondCache);
        // Going back leaves the project as the other benchmarks expect it. With two moves an
        // iteration handles 2 * 1000 * 4 = 8,000 renderings, which is the count reported below.
        p.project->SetProjectFolder(&p.firstCache);
    }
    state.SetItemsProcessed(state.iterations() * 2 * kAssets * 4);
}
BENCHMARK(BM_SetProjectFolderReroots)->Unit(benchmark::kMillisecond);

void BM_MemoryMediaSetAndCopied(benchmark::State& state) {
    Project& p = TheProject();
    CVqsRendering* rendering = nullptr;
    // An extra rendering on the first asset, created outside the timed loop and removed after it.
    // Without the removal each call of this function would leave another one in the shared
    // project.
    p.assets.front()->CreateRendering(&rendering);
    const std::vector<char> bytes(kMemoryMediaBytes, 'm');
    for (auto _ : state) {
        rendering->SetMediaRam(ASSET_DECOMPRESSED_REND_STATE, bytes.data(), kMemoryMediaBytes,
                               true);
        void* copy = nullptr;
        int32_t size = kMemoryMediaBytes;
        if (rendering->GetMediaCopy(ASSET_DECOMPRESSED_REND_STATE, &copy, &size) != 0 ||
            size != kMemoryMediaBytes)
            state.SkipWithError("copy failed");
        // The copy belongs to the caller. Keeping it would add 100 MiB of memory per iteration.
        VsmDeallocate(copy);
    }
    rendering->Remove();
    // The bytes count twice, once set and once read back: 209,715,200 per iteration, which passes
    // the int32_t range at the eleventh, hence the 64-bit arithmetic.
    state.SetBytesProcessed(state.iterations() * 2 * int64_t{kMemoryMediaBytes});
}
BENCHMARK(BM_MemoryMediaSetAndCopied)->Unit(benchmark::kMillisecond);

void BM_PlainWriteAndReadYardstick(benchmark::State& state) {
    const std::string path = Folder() + "/plain";
    const std::vector<char> bytes(kMemoryMediaBytes, 'm');
    for (auto _ : state) {
        // The temporary stream flushes and closes at the end of the statement, so the read below
        // finds all the bytes in the file.
        std::ofstream(path, std::ios::binary).write(bytes.data(), kMemoryMediaBytes);
        // Allocated inside the loop because GetMediaCopy also hands out a new buffer each time;
        // both sides then pay for one.
        void* copy = VsmAllocate(kMemoryMediaBytes);
        std::ifstream(path, std::ios::binary).read(static_cast<char*>(copy), kMemoryMediaBytes);
        VsmDeallocate(copy);
    }
    std::remove(path.c_str());
    state.SetBytesProcessed(state.iterations() * 2 * int64_t{kMemoryMediaBytes});
}
BENCHMARK(BM_PlainWriteAndReadYardstick)->Unit(benchmark::kMillisecond);

} // namespace

// Asset media calls made on two of the host's threads at once: every call
// that marks, targets or reads an asset's requests sees them whole (the thread
// sanitizer shows any sharing), two requests never share a target, and of two
// requests for one class only one goes out.
#include "tests/services/MediaFixture.h"

#include "foundation/InternalClassIds.h"
#include "foundation/ObjectClassIds.h"
#include "foundation/VsmMediaFormat.h"
#include "media/VsmAsset.h"
#include "objectmodel/VqsArrangement.h"
#include "objectmodel/VqsClip.h"
#include "objectmodel/VqsClipEvent.h"
#include "objectmodel/VqsTrack.h"
#include "objectmodel/VsmClip.h"
#include "objectmodel/VsmClipEvent.h"
#include "objectmodel/VsmObjectFactories.h"
#include "persistence/PropertyIds.h"
#include "platform/window/MessageLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace vsm::test;

namespace {

class AssetThreadsTest : public MediaTest {
protected:
    template <class T> std::unique_ptr<T> HandleTo(const CId& id, const CId& classId) {
        std::unique_ptr<CVsmObject> made(CreateVsmObject(classId));
        EXPECT_NE(made, nullptr);
        made->SetObjectId(id);
        auto* typed = dynamic_cast<T*>(made.get());
        EXPECT_NE(typed, nullptr);
        made.release();
        return std::unique_ptr<T>(typed);
    }

    // A file-based asset whose source file is named take.wav (in a folder of
    // its own, so that several assets can share the name): a download of its
    // source media always goes to the control application.
    CVqsAsset* FileAsset(const std::string& folder) {
        CVqsAsset* asset = nullptr;
        EXPECT_EQ(m_project->CreateAsset(&asset), VSM_OK);
        const std::string source = m_folder.file(folder);
        std::filesystem::create_directories(source);
        const std::string take = source + "/take.wav";
        std::ofstream(take, std::ios::binary) << "media bytes";
        const CVsmFileLocator file(take.c_str());
        EXPECT_EQ(asset->SetSourceMediaFile(ASSET_SOURCE_REND_CLASS, ASSET_DECOMPRESSED_REND_STATE,
                                            &file),
                  VSM_OK);
        return asset;
    }

    // Gives the asset a rendering of the class that holds compressed media
    // and both formats, so that a decompression of it goes out.
    void CompressedRendering(CVqsAsset& asset, RendClassType renderClass) {
        CVqsRendering* rendering = nullptr;
        ASSERT_EQ(asset.CreateRendering(&rendering), VSM_OK);
        rendering->SetClass(renderClass, true);
        const CVsmFileLocator coded(
            MediaFile("coded" + std::to_string(renderClass) + ".RT", "coded").c_str());
        ASSERT_EQ(rendering->SetMediaFile(ASSET_COMPRESSED_REND_STATE, &coded, true), VSM_OK);
        CVsmMediaFormat* format = CVsmMediaFormat::New(CVsmMediaFormat::kFormatHeaderSize);
        rendering->SetMediaFormat(ASSET_COMPRESSED_REND_STATE, format, true);
        rendering->SetMediaFormat(ASSET_DECOMPRESSED_REND_STATE, format, true);
        CVsmMediaFormat::Delete(format);
    }

    // The targets of the class's downloads still waited for.
    static std::vector<std::string> Targets(CVqsAsset& asset, RendClassType renderClass) {
        CVqsRendering* rendering = asset.GetRendering(renderClass);
        return rendering ? rendering->GetDownloadTargets() : std::vector<std::string>();
    }
};

// Runs call(thread, round) for the rounds on two threads at once while this
// thread answers the control application's window; the first wrong answer of
// either (its text, or the failure it threw), empty when every call was right.
std::string OnTwoThreads(const std::function<std::string(int thread, int round)>& call,
                         int rounds) {
    std::atomic<int> running{2};
    std::string wrong[2];
    std::vector<std::thread> threads;
    for (int thread = 0; thread < 2; ++thread) {
        threads.emplace_back([&, thread] {
            for (int round = 0; round < rounds && wrong[thread].empty(); ++round) {
                try {
                    wrong[thread] = call(thread, round);
                } catch (const CVsmException& failure) {
                    wrong[thread] = "failed with " + std::to_string(failure.GetVsmErrorType());
                }
            }
            --running;
        });
    }
    while (running.load() > 0)
        vsm::platform::waitPumpingMessages({}, 10);
    for (std::thread& thread : threads)
        thread.join();
    return wrong[0].empty() ? wrong[1] : wrong[0];
}

std::string Expect(bool right, const std::string& what) {
    return right ? std::string() : what;
}

} // namespace

// Downloads asked on two threads at once, of one asset's media or of two
// assets whose sources share a name: each request goes out with a target of
// its own, and the rendering waits for every one.
TEST_F(AssetThreadsTest, DownloadsAskedAtOnceEachKeepATargetOfTheirOwn) {
    constexpr int kRounds = 60;
    CVqsAsset* first = FileAsset("first");
    CVqsAsset* second = FileAsset("second");
    const std::string named = m_folder.file("named");
    std::filesystem::create_directories(named);
    // Every target either asset waits for; no two the same.
    const auto waiting = [&] {
        std::vector<std::string> targets = Targets(*first, ASSET_SOURCE_REND_CLASS);
        const std::vector<std::string> more = Targets(*second, ASSET_SOURCE_REND_CLASS);
        targets.insert(targets.end(), more.begin(), more.end());
        return targets;
    };
    const struct {
        const char* race;
        CVqsAsset* assets[2];
        bool toFolder;
    } races[] = {
        {"one asset into the cache", {first, first}, false},
        {"one asset into a named folder", {first, first}, true},
        {"two assets of one source name", {first, second}, false},
    };
    for (const auto& race : races) {
        SCOPED_TRACE(race.race);
        std::unique_ptr<CVsmAsset> handles[2] = {
            HandleTo<CVsmAsset>(race.assets[0]->GetObjectId(), CLSID_VESMAR_ASSET),
            HandleTo<CVsmAsset>(race.assets[1]->GetObjectId(), CLSID_VESMAR_ASSET)};
        m_peer->clear();
        const size_t before = waiting().size();
        EXPECT_EQ(OnTwoThreads(
                      [&](int thread, int) {
                          if (race.toFolder)
                              handles[thread]->RequestMedia(ASSET_SOURCE_REND_CLASS,
                                                            CVsmFileLocator(named.c_str()));
                          else
                              handles[thread]->RequestMedia(ASSET_SOURCE_REND_CLASS);
                          return std::string();
                      },
                      kRounds),
                  "");
        EXPECT_EQ(m_peer->codes(), std::vector<int32_t>(2 * kRounds, MSG_REQUEST_MEDIA));
        const std::vector<std::string> targets = waiting();
        EXPECT_EQ(targets.size(), before + 2 * kRounds);
        EXPECT_EQ(std::set<std::string>(targets.begin(), targets.end()).size(), targets.size())
            << "two requests share a target";
    }
}

// Compressions, decompressions into the cache or a named folder, and their
// cancellations, each asked on two threads at once: every request is answered
// as one alone would be, and once every thread has cancelled what it asked,
// no class is left pending.
TEST_F(AssetThreadsTest, RenderingRequestsAndCancellationsOnTwoThreadsKeepTheirMarksWhole) {
    constexpr int kRounds = 60;
    CVqsAsset* asset = FileAsset("source");
    CompressedRendering(*asset, ASSET_STANDARD_REND_CLASS);
    CompressedRendering(*asset, ASSET_PREVIEW_REND_CLASS);
    const std::string folders[2] = {m_folder.file("A"), m_folder.file("B")};
    for (const std::string& folder : folders)
        std::filesystem::create_directories(folder);
    std::unique_ptr<CVsmAsset> handles[2] = {
        HandleTo<CVsmAsset>(asset->GetObjectId(), CLSID_VESMAR_ASSET),
        HandleTo<CVsmAsset>(asset->GetObjectId(), CLSID_VESMAR_ASSET)};
    const RendClassType classes[2] = {ASSET_STANDARD_REND_CLASS, ASSET_PREVIEW_REND_CLASS};
    const auto refusedAsPending = [](const std::function<void()>& call) {
        try {
            call();
        } catch (const CVsmException& failure) {
            return failure.GetVsmErrorType() == VSM_E_ALREADY_RENDERING;
        }
        return true;
    };
    const struct {
        const char* race;
        std::function<std::string(CVsmAsset&, int thread)> request;
    } races[] = {
        {"compression of one class",
         [&](CVsmAsset& handle, int) {
             return Expect(
                 refusedAsPending([&] { handle.CompressMedia(ASSET_STANDARD_REND_CLASS); }),
                 "refused otherwise than as pending");
         }},
        {"decompression of a class each",
         [&](CVsmAsset& handle, int thread) {
             return Expect(handle.DecompressMedia(classes[thread]), "not sent");
         }},
        {"decompression into a folder each",
         [&](CVsmAsset& handle, int thread) {
             return Expect(
                 handle.DecompressMedia(classes[thread], CVsmFileLocator(folders[thread].c_str())),
                 "not sent");
         }},
    };
    for (const auto& race : races) {
        SCOPED_TRACE(race.race);
        EXPECT_EQ(OnTwoThreads(
                      [&](int thread, int) {
                          CVsmAsset& handle = *handles[thread];
                          std::string wrong = race.request(handle, thread);
                          for (const RendClassType renderClass : classes) {
                              if (wrong.empty() && handle.CancelRendering(renderClass) != 0)
                                  wrong = "cancellation refused";
                          }
                          return wrong;
                      },
                      kRounds),
                  "");
        EXPECT_EQ(asset->GetPendingWord(), 0u);
    }
}

// Two compressions of one class asked at the same moment: one goes out, the
// other is refused as already rendering.
TEST_F(AssetThreadsTest, OfTwoCompressionsOfOneClassAtOnceOneIsRefused) {
    constexpr int kRounds = 100;
    CVqsAsset* asset = FileAsset("source");
    std::unique_ptr<CVsmAsset> handles[2] = {
        HandleTo<CVsmAsset>(asset->GetObjectId(), CLSID_VESMAR_ASSET),
        HandleTo<CVsmAsset>(asset->GetObjectId(), CLSID_VESMAR_ASSET)};
    // A thread never leaves a round early: the other waits for it at each step.
    std::barrier together(2);
    std::atomic<int> accepted{0};
    std::atomic<int> refused{0};
    std::atomic<int> otherwise{0};
    std::vector<int> wrongRounds;
    EXPECT_EQ(OnTwoThreads(
                  [&](int thread, int round) {
                      together.arrive_and_wait();
                      try {
                          if (handles[thread]->CompressMedia(ASSET_STANDARD_REND_CLASS))
                              ++accepted;
                      } catch (const CVsmException& failure) {
                          ++(failure.GetVsmErrorType() == VSM_E_ALREADY_RENDERING ? refused
                                                                                  : otherwise);
                      }
                      together.arrive_and_wait();
                      if (thread == 0) {
                          if (accepted.exchange(0) != 1 || refused.exchange(0) != 1)
                              wrongRounds.push_back(round);
                          handles[0]->CancelRendering(ASSET_STANDARD_REND_CLASS);
                      }
                      together.arrive_and_wait();
                      return std::string();
                  },
                  kRounds),
              "");
    EXPECT_EQ(otherwise.load(), 0);
    EXPECT_EQ(wrongRounds, std::vector<int>()) << "rounds without one request of each";
}

// A reference to an object that is gone, read on two threads at once: both
// read the null id, and the reference forgets the id once, whoever reads it
// first.
TEST_F(AssetThreadsTest, ADeadReferenceReadOnTwoThreadsAtOnceReadsNull) {
    constexpr int kRounds = 100;
    CVqsAsset* asset = FileAsset("source");
    CVqsClip* clip = nullptr;
    ASSERT_EQ(m_project->CreateClip(&clip), VSM_OK);
    CVqsArrangement* arrangement = nullptr;
    ASSERT_EQ(m_project->CreateArrangement(&arrangement), VSM_OK);
    CVqsTrack* track = nullptr;
    ASSERT_EQ(arrangement->CreateTrack(&track), VSM_OK);
    CVqsClipEvent* event = nullptr;
    ASSERT_EQ(track->CreateClipEvent(&event), VSM_OK);
    const auto assetRef = HandleTo<CVsmClip>(clip->GetObjectId(), CLSID_VESMAR_CLIP);
    const auto clipRef = HandleTo<CVsmClipEvent>(event->GetObjectId(), CLSID_VESMAR_CLIP_EVENT);
    const struct {
        const char* reference;
        CVqsObject* holder;
        int32_t property;
        CVqsObject* gone;
        std::function<CVesmarId()> read;
    } references[] = {
        {"an asset's, read through its clip", clip, PROP_ASSET_REF_ID, asset,
         [&] { return assetRef->GetAssetRefId(); }},
        {"a clip's, read through its clip event", event, PROP_CLIP_REF_ID, clip,
         [&] { return clipRef->GetClipRefId(); }},
    };
    for (const auto& reference : references) {
        SCOPED_TRACE(reference.reference);
        const CId goneId = reference.gone->GetObjectId();
        reference.gone->CleanUpAfterBroadcast();
        reference.gone->Remove();
        std::barrier together(2);
        std::atomic<int> notNull{0};
        EXPECT_EQ(OnTwoThreads(
                      [&](int thread, int) {
                          // Each round the reference names the gone object again.
                          together.arrive_and_wait();
                          if (thread == 0)
                              reference.holder->CPersistent::SetVesmarIdProperty(reference.property,
                                                                                 goneId);
                          together.arrive_and_wait();
                          try {
                              if (CId(reference.read()) != CId::NoId())
                                  ++notNull;
                          } catch (const CVsmException&) {
                              ++notNull;
                          }
                          together.arrive_and_wait();
                          return std::string();
                      },
                      kRounds),
                  "");
        EXPECT_EQ(notNull.load(), 0);
    }
}

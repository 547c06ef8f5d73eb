// A handle read on one thread while the object it stands for is destroyed on
// another: every read either sees the object whole or fails with "not found";
// none reads memory the destruction freed (the sanitizer build catches that).
#include "tests/services/HandleFixture.h"

#include "foundation/InternalClassIds.h"
#include "objectmodel/ObjectRegistry.h"
#include "objectmodel/VqsArrangement.h"
#include "objectmodel/VqsProject.h"
#include "objectmodel/VsmArrangement.h"
#include "objectmodel/VsmProject.h"
#include "objectmodel/VsmTrack.h"
#include "tests/support/Eventually.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

using namespace vsm::test;

namespace {

class HandleRaceTest : public HandleTest {};

constexpr int32_t kTempo = 133;

// Runs its call when the thread that made it ends.
struct AtThreadExit {
    std::function<void()> call;
    ~AtThreadExit() {
        if (call)
            call();
    }
};

} // namespace

TEST_F(HandleRaceTest, AReadRacingTheDestructionSeesTheObjectWholeOrNotAtAll) {
    for (int round = 0; round < 50; ++round) {
        auto* arrangement = Make<CVqsArrangement>(INTERNAL_CLSID_VESMAR_ARRANGEMENT);
        arrangement->SetInt32Property(PROP_TEMPO, kTempo);
        auto handle = HandleOf<CVsmArrangement>(arrangement);

        std::atomic<int> reads{0};
        int32_t wrongValue = 0;
        Thrown ending;
        std::thread reader([&] {
            ending = Catch([&] {
                for (;;) {
                    const int32_t tempo = handle->GetTempo();
                    if (tempo != kTempo)
                        wrongValue = tempo;
                    reads.fetch_add(1);
                }
            });
        });
        ASSERT_TRUE(Eventually([&] { return reads.load() > 10; })) << "round " << round;
        delete arrangement;
        reader.join();

        EXPECT_EQ(wrongValue, 0) << "round " << round;
        EXPECT_EQ(ending.code, VSM_E_OBJECT_NOT_FOUND) << "round " << round;
    }
}

// Every kind of handle method, not only the typed getters, holds its object
// for the whole call: a text copy, the id, a child walk and count, and the
// setters, each racing the destruction of an arrangement with tracks enough to
// keep that destruction busy. Each call answers right or fails with "not
// found"; none touches what the destruction freed.
namespace {

struct RacingCall {
    const char* kind;
    // False for a wrong answer.
    std::function<bool(CVsmArrangement&, const CVesmarId&)> call;
};

const RacingCall kRacingCalls[] = {
    {"text copy",
     [](CVsmArrangement& handle, const CVesmarId&) {
         char* name = handle.GetNameCopy();
         const bool right = name && std::strcmp(name, "Mix") == 0;
         VsmDeallocate(name);
         return right;
     }},
    {"object id",
     [](CVsmArrangement& handle, const CVesmarId& id) { return handle.GetObjectId() == id; }},
    {"child walk",
     [](CVsmArrangement& handle, const CVesmarId&) {
         return !(handle.GetFirstTrackId() == CVesmarId(0, 0, 0, 0));
     }},
    {"child count",
     [](CVsmArrangement& handle, const CVesmarId&) { return handle.GetNumberOfTracks() == 40; }},
    {"setter",
     [](CVsmArrangement& handle, const CVesmarId&) {
         handle.SetTempo(kTempo);
         return true;
     }},
    {"text setter",
     [](CVsmArrangement& handle, const CVesmarId&) {
         handle.SetName("Mix");
         return true;
     }},
};

} // namespace

TEST_F(HandleRaceTest, EveryKindOfCallRacingTheDestructionSeesTheObjectWholeOrNotAtAll) {
    for (const RacingCall& racing : kRacingCalls) {
        for (int round = 0; round < 20; ++round) {
            auto* arrangement = Make<CVqsArrangement>(INTERNAL_CLSID_VESMAR_ARRANGEMENT);
            auto handle = HandleOf<CVsmArrangement>(arrangement);
            handle->SetName("Mix");
            for (int track = 0; track < 40; ++track)
                handle->CreateTrack();
            const CVesmarId id = arrangement->GetObjectId();

            std::atomic<int> calls{0};
            bool wrongAnswer = false;
            Thrown ending;
            std::thread caller([&] {
                ending = Catch([&] {
                    for (;;) {
                        if (!racing.call(*handle, id))
                            wrongAnswer = true;
                        calls.fetch_add(1);
                    }
                });
            });
            ASSERT_TRUE(Eventually([&] { return calls.load() > 10; }))
                << racing.kind << ", round " << round;
            delete arrangement;
            caller.join();

            EXPECT_FALSE(wrongAnswer) << racing.kind << ", round " << round;
            EXPECT_EQ(ending.code, VSM_E_OBJECT_NOT_FOUND) << racing.kind << ", round " << round;
        }
    }
}

// A read whose rule asks the object for its class while the object's own
// destructor has already run: the object must leave the registry before any
// part of it is destroyed, or the read calls into a half-destroyed object. Many
// children keep the destruction busy while the reader runs.
TEST_F(HandleRaceTest, AReadRacingTheDestructionNeverSeesAHalfDestroyedObject) {
    auto* project = Make<CVqsProject>(INTERNAL_CLSID_VESMAR_PROJECT);
    auto projectHandle = HandleOf<CVsmProject>(project);
    projectHandle->SetAudioEditRate(CVsmEditRate(48000, CVsmEditRate::EditRateUnitsType(0)));
    for (int round = 0; round < 20; ++round) {
        const CVesmarId id = projectHandle->CreateArrangement();
        CVqsObject* arrangement = m_services->FindObject(CId(id));
        ASSERT_NE(arrangement, nullptr);
        auto handle = HandleAs<CVsmArrangement>(arrangement, CLSID_VESMAR_ARRANGEMENT);
        handle->SetAudioEditRate(CVsmEditRate(CVsmEditRate::SameAsContainerEditRate(),
                                              CVsmEditRate::EditRateUnitsType(0)));
        for (int track = 0; track < 200; ++track)
            handle->CreateTrack();

        std::atomic<int> reads{0};
        int32_t wrongRate = 0;
        Thrown ending;
        std::thread reader([&] {
            ending = Catch([&] {
                for (;;) {
                    const CVsmEditRate rate = handle->GetAudioEditRate();
                    if (rate != CVsmEditRate(48000, CVsmEditRate::EditRateUnitsType(0)))
                        wrongRate = 1;
                    reads.fetch_add(1);
                }
            });
        });
        ASSERT_TRUE(Eventually([&] { return reads.load() > 10; })) << "round " << round;
        delete arrangement;
        reader.join();

        EXPECT_EQ(wrongRate, 0) << "round " << round;
        EXPECT_EQ(ending.code, VSM_E_OBJECT_NOT_FOUND) << "round " << round;
    }
}

// A handle rebound while another thread reads through it: once the rebinding
// has returned and the read under way has ended, the handle reads its new
// object, never one a read under way found by the old id. An object made and
// destroyed before each rebinding sends the reader to a fresh lookup right as
// the handle changes.
TEST_F(HandleRaceTest, AHandleReboundWhileReadReadsItsNewObject) {
    auto* first = Make<CVqsArrangement>(INTERNAL_CLSID_VESMAR_ARRANGEMENT);
    first->SetInt32Property(PROP_TEMPO, 100);
    auto* second = Make<CVqsArrangement>(INTERNAL_CLSID_VESMAR_ARRANGEMENT);
    second->SetInt32Property(PROP_TEMPO, 120);
    auto handle = HandleOf<CVsmArrangement>(first);

    std::atomic<bool> stop{false};
    std::atomic<int> reads{0};
    std::thread reader([&] {
        while (!stop.load()) {
            // A read meeting the rebinding may fail; only what follows counts.
            Catch([&] { handle->GetTempo(); });
            reads.fetch_add(1);
        }
    });
    int staleRound = -1;
    bool readerStalled = false;
    for (int round = 0; round < 2000 && staleRound < 0 && !readerStalled; ++round) {
        CVqsArrangement* target = round % 2 == 0 ? second : first;
        delete Make<CVqsArrangement>(INTERNAL_CLSID_VESMAR_ARRANGEMENT);
        handle->SetObjectId(target->GetObjectId());
        const int seen = reads.load();
        readerStalled = !Eventually([&] { return reads.load() > seen; }, 10000,
                                    [] { std::this_thread::yield(); });
        int32_t expected = 0;
        target->GetInt32Property(PROP_TEMPO, &expected);
        if (handle->GetTempo() != expected)
            staleRound = round;
    }
    stop.store(true);
    reader.join();

    EXPECT_FALSE(readerStalled);
    EXPECT_EQ(staleRound, -1);
}

// A thread's last destructors may still read: a section opened after the
// thread's own registration was taken down at its exit must still hold a
// deletion off until it ends.
TEST_F(HandleRaceTest, ASectionOpenedInAThreadExitDestructorHoldsADeletionOff) {
    auto* arrangement = Make<CVqsArrangement>(INTERNAL_CLSID_VESMAR_ARRANGEMENT);
    arrangement->SetInt32Property(PROP_TEMPO, kTempo);
    auto handle = HandleOf<CVsmArrangement>(arrangement);

    std::atomic<bool> inside{false};
    std::atomic<bool> deleted{false};
    bool deletedWhileInside = false;
    int32_t tempo = 0;
    std::thread reader([&] {
        // Made before the thread's first read, so it ends after what that
        // read set up for the thread.
        thread_local AtThreadExit last;
        last.call = [&] {
            const CObjectRegistry::ReadSection reading;
            inside.store(true);
            // Only a deletion that ignores this section can end meanwhile; a
            // right one waits, and this wait runs out.
            deletedWhileInside = Eventually([&] { return deleted.load(); }, 300);
            Catch([&] { tempo = handle->GetTempo(); });
        };
        handle->GetTempo();
    });
    ASSERT_TRUE(Eventually([&] { return inside.load(); }));
    delete arrangement;
    deleted.store(true);
    reader.join();

    EXPECT_FALSE(deletedWhileInside);
    EXPECT_EQ(tempo, kTempo);
}

// A child's call that reads through its parent (a track's rate follows its
// arrangement's) while that parent is destroyed: the parent leaves the registry
// first, but its children stay registered until its destructor reaches them.
// The read must not call into the half-destroyed parent; each answers right or
// fails with "not found".
TEST_F(HandleRaceTest, AChildReadingThroughItsParentWhileTheParentIsDestroyedSeesItWhole) {
    const CVsmEditRate projectRate(48000, CVsmEditRate::EditRateUnitsType(0));
    const CVsmEditRate followsContainer(CVsmEditRate::SameAsContainerEditRate(),
                                        CVsmEditRate::EditRateUnitsType(0));
    auto* project = Make<CVqsProject>(INTERNAL_CLSID_VESMAR_PROJECT);
    auto projectHandle = HandleOf<CVsmProject>(project);
    projectHandle->SetAudioEditRate(projectRate);
    for (int round = 0; round < 30; ++round) {
        const CVesmarId id = projectHandle->CreateArrangement();
        CVqsObject* arrangement = m_services->FindObject(CId(id));
        ASSERT_NE(arrangement, nullptr);
        auto handle = HandleAs<CVsmArrangement>(arrangement, CLSID_VESMAR_ARRANGEMENT);
        handle->SetAudioEditRate(followsContainer);
        std::vector<std::unique_ptr<CVsmTrack>> tracks;
        for (int track = 0; track < 200; ++track) {
            CVqsObject* made = m_services->FindObject(CId(handle->CreateTrack()));
            ASSERT_NE(made, nullptr);
            tracks.push_back(HandleAs<CVsmTrack>(made, CLSID_VESMAR_TRACK));
            tracks.back()->SetEditRate(followsContainer);
        }

        std::atomic<int> reads{0};
        std::atomic<bool> stop{false};
        bool wrongRate = false;
        int32_t wrongFailure = 0;
        std::thread reader([&] {
            while (!stop.load()) {
                for (auto& track : tracks) {
                    const Thrown thrown = Catch([&] {
                        if (track->GetEditRate() != projectRate)
                            wrongRate = true;
                    });
                    if (thrown.code != 0 && thrown.code != VSM_E_OBJECT_NOT_FOUND)
                        wrongFailure = thrown.code;
                    reads.fetch_add(1);
                }
            }
        });
        ASSERT_TRUE(Eventually([&] { return reads.load() > 400; })) << "round " << round;
        delete arrangement;
        stop.store(true);
        reader.join();

        EXPECT_FALSE(wrongRate) << "round " << round;
        EXPECT_EQ(wrongFailure, 0) << "round " << round;
    }
}

// A host thread's handle calls while another thread deletes the facade: each
// call runs against the whole facade or answers "not found"; none looks
// through a facade being destroyed (the sanitizer builds catch that). The
// calls go on after the deletion has returned, so that some meet every step
// of it.
TEST_F(HandleRaceTest, TheServicesOutliveACallLookingThroughThem) {
    for (int round = 0; round < 30; ++round) {
        if (!m_services) {
            m_services = new CVsmServices;
            LogOn(kLocalUser, "alice");
        }
        auto* arrangement = Make<CVqsArrangement>(INTERNAL_CLSID_VESMAR_ARRANGEMENT);
        arrangement->SetInt32Property(PROP_TEMPO, kTempo);
        auto handle = HandleOf<CVsmArrangement>(arrangement);

        std::atomic<bool> deleted{false};
        std::atomic<int> calls{0};
        bool wrongAnswer = false;
        int32_t wrongFailure = 0;
        bool failedAfterDeletion = false;
        std::thread caller([&] {
            for (int after = 0; after < 200;) {
                if (deleted.load())
                    ++after;
                // A typed getter, and a call that asks the facade itself.
                const Thrown thrown = Catch([&] {
                    if (handle->GetTempo() != kTempo || !handle->IsMine())
                        wrongAnswer = true;
                });
                if (thrown.code != 0 && thrown.code != VSM_E_OBJECT_NOT_FOUND)
                    wrongFailure = thrown.code;
                if (after > 0)
                    failedAfterDeletion = thrown.code == VSM_E_OBJECT_NOT_FOUND;
                calls.fetch_add(1);
            }
        });
        ASSERT_TRUE(Eventually([&] { return calls.load() > 10; })) << "round " << round;
        delete m_services;
        m_services = nullptr;
        deleted.store(true);
        caller.join();

        EXPECT_FALSE(wrongAnswer) << "round " << round;
        EXPECT_EQ(wrongFailure, 0) << "round " << round;
        EXPECT_TRUE(failedAfterDeletion) << "round " << round;
    }
}

// Two host threads calling the same object, one changing it while the other
// reads: a read under way never sees the change half made. Each read answers
// what the writer set before or after, and none reads what a change freed (the
// sanitizer builds catch that; here a freed text reads as another, or a
// reference list being rebalanced crashes its reader).
namespace {

const std::string kLongName(300, 'L');
constexpr int kCustomObjects = 16;
constexpr int kWalkedTracks = 8;

// Steps through the arrangement's tracks, the walk the arrangement keeps for
// everyone who walks it. Another thread's walk moves the same position, so
// the steps interleave; the walk is cut short rather than followed forever.
void WalkTracks(CVsmArrangement& handle) {
    int steps = 0;
    for (CVesmarId id = handle.GetFirstTrackId();
         !(id == CVesmarId(0, 0, 0, 0)) && steps < 4 * kWalkedTracks; id = handle.GetNextTrackId())
        ++steps;
}

struct WriteAndRead {
    const char* kind;
    std::function<void(CVsmArrangement&, int round, const std::vector<CVesmarId>& customs)> write;
    // False for an answer the writer never set.
    std::function<bool(CVsmArrangement&)> read;
};

const WriteAndRead kWritesAndReads[] = {
    {"name set while copied",
     [](CVsmArrangement& handle, int round, const std::vector<CVesmarId>&) {
         handle.SetName(round % 2 == 0 ? kLongName.c_str() : "S");
     },
     [](CVsmArrangement& handle) {
         char* name = handle.GetNameCopy();
         const bool right = name && (name == kLongName || std::strcmp(name, "S") == 0);
         VsmDeallocate(name);
         return right;
     }},
    {"custom references added and removed while counted and walked",
     [](CVsmArrangement& handle, int round, const std::vector<CVesmarId>& customs) {
         for (const CVesmarId& custom : customs) {
             if (round % 2 == 0)
                 handle.AddCustomObjectRef(custom);
             else
                 handle.RemoveCustomObjectRef(custom);
         }
     },
     [](CVsmArrangement& handle) {
         const int32_t count = handle.GetNumberOfCustomObjectRefs();
         int walked = 0;
         for (CVesmarId id = handle.GetFirstCustomObjectRefId();
              !(id == CVesmarId(0, 0, 0, 0)) && walked <= kCustomObjects;
              id = handle.GetNextCustomObjectRefId())
             ++walked;
         return count >= 0 && count <= kCustomObjects && walked <= kCustomObjects;
     }},
    {"local user data set and removed while read",
     [](CVsmArrangement& handle, int round, const std::vector<CVesmarId>& customs) {
         if (round == 0) {
             for (const CVesmarId& custom : customs)
                 CVsmObject::SetLocalUserData(custom, 1);
         }
         if (round % 2 == 0)
             handle.SetLocalUserData(7);
         else
             CVsmObject::RemoveLocalUserDataEntry(handle.GetObjectId());
     },
     [](CVsmArrangement& handle) {
         const int32_t value = handle.GetLocalUserData();
         return value == 0 || value == 7;
     }},
    {"tracks walked on both threads while tracks are added",
     [](CVsmArrangement& handle, int round, const std::vector<CVesmarId>&) {
         if (round == 0 || round % 500 == 0) {
             for (int track = 0; track < kWalkedTracks; ++track)
                 handle.CreateTrack();
         }
         if (round > 0)
             WalkTracks(handle);
     },
     [](CVsmArrangement& handle) {
         WalkTracks(handle);
         return true;
     }},
};

} // namespace

TEST_F(HandleRaceTest, AChangeOnOneThreadIsNeverSeenHalfMadeByAReadOnAnother) {
    for (const WriteAndRead& racing : kWritesAndReads) {
        auto* arrangement = Make<CVqsArrangement>(INTERNAL_CLSID_VESMAR_ARRANGEMENT);
        auto writer = HandleOf<CVsmArrangement>(arrangement);
        auto reader = HandleOf<CVsmArrangement>(arrangement);
        std::vector<CVesmarId> customs;
        for (int i = 0; i < kCustomObjects; ++i)
            customs.push_back(Make(INTERNAL_CLSID_VESMAR_CUSTOM)->GetObjectId());
        racing.write(*writer, 0, customs);

        std::atomic<bool> stop{false};
        std::atomic<int> reads{0};
        std::atomic<bool> wrongAnswer{false};
        std::atomic<bool> readerEnded{false};
        Thrown failed;
        std::thread readingThread([&] {
            failed = Catch([&] {
                while (!stop.load() && !wrongAnswer.load()) {
                    if (!racing.read(*reader))
                        wrongAnswer.store(true);
                    reads.fetch_add(1);
                }
            });
            readerEnded.store(true);
        });
        ASSERT_TRUE(Eventually([&] { return reads.load() > 10 || readerEnded.load(); }))
            << racing.kind;
        for (int round = 1; round < 20000 && !readerEnded.load(); ++round)
            racing.write(*writer, round, customs);
        stop.store(true);
        readingThread.join();

        EXPECT_FALSE(wrongAnswer.load()) << racing.kind;
        EXPECT_EQ(failed.code, 0) << racing.kind << ": " << failed.context;
    }
}

// Handle calls on the host's other threads that reach the facade's own work:
// the report of media already here, the writing of received media, and the
// facade's state that the control application's blocks change (a post, the
// session, the users and who holds what). The facade's command queue and the
// host's callbacks belong to the thread that made the services; the sanitizer
// builds show any sharing.
#include "tests/services/MediaFixture.h"

#include "cache/CacheServices.h"
#include "commands/MediaDownloadedCmd.h"
#include "foundation/InternalClassIds.h"
#include "foundation/ObjectClassIds.h"
#include "foundation/PersistentMemoryBuffer.h"
#include "foundation/VsmSessionInfo.h"
#include "media/VsmAsset.h"
#include "objectmodel/VsmClip.h"
#include "objectmodel/VsmObject.h"
#include "objectmodel/VsmObjectFactories.h"
#include "objectmodel/VsmProject.h"
#include "persistence/SpoolObject.h"
#include "platform/FileTimes.h"
#include "platform/window/MessageLoop.h"
#include "tests/services/HandleCallsRace.h"
#include "tests/services/RecordingNotifications.h"
#include "tests/support/Eventually.h"
#include "tests/support/ScopedTimeZone.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace vsm::test;

namespace {

constexpr RendClassType kMemorySource = ASSET_SOURCE_REND_CLASS;
constexpr RendStateType kMemoryState = ASSET_DECOMPRESSED_REND_STATE;

class OtherThreadsTest : public MediaTest {
protected:
    void SetUp() override {
        MediaTest::SetUp();
        m_services->SetNotifications(&m_host);
        m_host.inside = [this](const std::string& line) {
            if (line.rfind("OnMediaDownloaded ", 0) != 0)
                return;
            const std::lock_guard lock(m_mutex);
            m_reportThreads.push_back(std::this_thread::get_id());
        };
    }

    std::vector<std::thread::id> ReportThreads() {
        const std::lock_guard lock(m_mutex);
        return m_reportThreads;
    }

    RecordingNotifications m_host;
    std::mutex m_mutex;
    std::vector<std::thread::id> m_reportThreads;
};

} // namespace

// The host hears of media already here on the thread that made the services,
// whichever thread asked: at once on that thread, and from its loop when
// another asked.
TEST_F(OtherThreadsTest, ARequestIsReportedOnTheServicesThread) {
    const std::thread::id servicesThread = std::this_thread::get_id();
    for (const bool onAnotherThread : {false, true}) {
        SCOPED_TRACE(onAnotherThread ? "another thread" : "the services' thread");
        const std::unique_ptr<CVsmAsset> handle = MemoryAssetHandle();
        m_reportThreads.clear();
        if (onAnotherThread)
            std::thread([&] { handle->RequestMedia(kMemorySource); }).join();
        else
            handle->RequestMedia(kMemorySource);
        EXPECT_EQ(ReportThreads().size(), onAnotherThread ? 0u : 1u) << "before the loop runs";

        vsm::platform::dispatchPendingMessages();
        EXPECT_EQ(ReportThreads(), std::vector<std::thread::id>{servicesThread});
    }
}

// Requests on another thread while the services' thread runs commands of its
// own: every report reaches the host once, on the services' thread, and the
// command queue is never shared (the thread sanitizer shows a shared one).
TEST_F(OtherThreadsTest, RequestsRacingTheServicesOwnCommandsAreEachReportedOnce) {
    const std::unique_ptr<CVsmAsset> handle = MemoryAssetHandle();
    const CId asset = handle->GetObjectId();
    constexpr int kRequests = 200;
    std::atomic<bool> done{false};
    std::thread requester([&] {
        for (int request = 0; request < kRequests; ++request)
            handle->RequestMedia(kMemorySource);
        done.store(true);
    });
    int own = 0;
    while (!done.load()) {
        m_services->QueueCommand(new CMediaDownloadedCmd(asset, kMemorySource));
        ++own;
        vsm::platform::dispatchPendingMessages();
    }
    requester.join();
    const size_t expected = static_cast<size_t>(kRequests + own);
    EXPECT_TRUE(Eventually([&] { return ReportThreads().size() >= expected; }, 10000,
                           [] { vsm::platform::dispatchPendingMessages(); }));

    const std::vector<std::thread::id> threads = ReportThreads();
    EXPECT_EQ(threads.size(), expected);
    EXPECT_EQ(std::vector<std::thread::id>(threads.size(), std::this_thread::get_id()), threads);
}

// Media received in a download waits on the services' thread until a question
// about local media writes it into the locator folder; handle calls on other
// threads ask too, while the services' thread queues more. Each record is
// written once and whole, and a call that returns has written what was queued
// before it began.
TEST_F(OtherThreadsTest, ReceivedMediaIsWrittenOnceWhileOtherThreadsAsk) {
    const std::unique_ptr<CVsmAsset> handle = MemoryAssetHandle();
    const std::string folder = CCacheServices::GetLocatorFolder();
    ASSERT_FALSE(folder.empty());
    constexpr int kRecords = 100;
    // Each record is about a rendering of its own, whose locator file it
    // fills: media of the size and time its rendering's record gives.
    const std::tm postedAt = CalendarFields(2026, 6, 15, 10, 20, 30);
    std::vector<std::string> texts;
    std::vector<CId> renderings;
    std::vector<std::string> names;
    for (int record = 0; record < kRecords; ++record) {
        const std::string media = "notes " + std::to_string(record);
        texts.push_back(MemoryLocatorText(media, &postedAt));
        auto* rendering = Make<CVqsRendering>(INTERNAL_CLSID_VESMAR_RENDERING);
        rendering->SetClass(ASSET_SOURCE_REND_CLASS, false);
        DataLocator posted;
        posted.medium = 1;
        posted.size = static_cast<int32_t>(media.size());
        posted.modificationTime = postedAt;
        rendering->CPersistent::SetDataLocatorProperty(PROP_DATA_LOCATOR_DECOMPRESSED, posted);
        renderings.push_back(rendering->GetObjectId());
        const std::string path = rendering->GetReceivedMediaPath();
        names.push_back(path.substr(path.rfind('/') + 1));
    }
    std::atomic<int> queued{0};
    std::atomic<bool> stop{false};
    std::atomic<int> unwritten{-1};
    const auto asker = [&] {
        while (!stop.load()) {
            const int before = queued.load();
            handle->IsMediaLocal(kMemorySource, kMemoryState);
            // What was queued before the call is in the folder once it returns.
            for (int record = 0; record < before; ++record) {
                if (!vsm::platform::fileStatus(folder + "/" + names[static_cast<size_t>(record)]))
                    unwritten.store(record);
            }
        }
    };
    std::thread first(asker);
    std::thread second(asker);
    for (int record = 0; record < kRecords; ++record) {
        CSpoolObject received;
        received.m_parentId = renderings[static_cast<size_t>(record)];
        received.m_mediaFileName = "received-" + std::to_string(record);
        received.m_data = new CPersistentMemoryBuffer(64);
        const std::string& text = texts[static_cast<size_t>(record)];
        received.m_data->Write(text.data(), 1, static_cast<unsigned int>(text.size()));
        m_services->QueueReceivedMedia(received);
        queued.store(record + 1);
    }
    EXPECT_TRUE(Eventually([&] { return m_services->HasNoReceivedMedia(); }));
    stop.store(true);
    first.join();
    second.join();

    EXPECT_EQ(unwritten.load(), -1);
    for (int record = 0; record < kRecords; ++record) {
        const std::string& name = names[static_cast<size_t>(record)];
        EXPECT_EQ(readFile(folder + "/" + name), texts[static_cast<size_t>(record)]) << name;
    }
}

// A request on another thread asks whether a project's deletion is queued
// while the services' thread queues and drops changes of other objects: the
// request reads the queue whole (the thread sanitizer shows a shared one) and
// is never refused for a deletion that is not a project's.
TEST_F(OtherThreadsTest, ARequestReadsTheQueuedChangesWholeWhileTheServicesThreadChangesThem) {
    const std::unique_ptr<CVsmAsset> handle = MemoryAssetHandle();
    CVqsObject* track = MakeUnder(m_project, INTERNAL_CLSID_VESMAR_TRACK);
    std::atomic<bool> done{false};
    int32_t wrongFailure = 0;
    std::thread requester([&] {
        for (int request = 0; request < 200; ++request) {
            try {
                handle->RequestMedia(kMemorySource);
            } catch (const CVsmException& failure) {
                wrongFailure = failure.GetVsmErrorType();
            }
        }
        done.store(true);
    });
    while (!done.load()) {
        m_services->QueueObjectChange(track->GetObjectId(), m_project->GetObjectId(),
                                      INTERNAL_CLSID_VESMAR_TRACK, VESMAR_OBJ_DLOAD_DELETE,
                                      nullptr);
        m_services->DiscardQueuedObjectChange(track->GetObjectId());
    }
    requester.join();
    vsm::platform::dispatchPendingMessages();
    EXPECT_EQ(wrongFailure, 0);
}

// A report another thread handed over belongs to the services it asked: a
// host that deletes them before their loop ran it, and makes new ones on the
// same messenger, hears nothing of a request the new ones never had.
TEST_F(OtherThreadsTest, AReportPendingWhenTheServicesGoNeverReachesTheirSuccessor) {
    const std::unique_ptr<CVsmAsset> handle = MemoryAssetHandle();
    std::thread([&] { handle->RequestMedia(kMemorySource); }).join();

    delete m_services;
    m_services = new CVsmServices;
    LogOn(kLocalUser, "alice");
    RecordingNotifications successor;
    m_services->SetNotifications(&successor);
    vsm::platform::dispatchPendingMessages();
    EXPECT_EQ(successor.calls, std::vector<std::string>{});
    EXPECT_EQ(ReportThreads().size(), 0u);
}

namespace {

// A handle call that another thread repeats while the services' thread changes
// what it reads, as the control application's blocks would: the call answers
// what was there before the change or after it, never a torn or freed value
// (the thread sanitizer shows any unguarded sharing).
struct StateRace {
    const char* change;
    // What is wrong with the call's answer; empty when nothing is.
    std::function<std::string()> handleCall;
    std::function<void(int round)> servicesChange;
};

constexpr int kThirdUser = 11;

} // namespace

TEST_F(OtherThreadsTest, HandleCallsReadTheFacadeStateWholeWhileItsBlocksChangeIt) {
    const auto handleOf = [](CVqsObject* object, const CVesmarId& classId) {
        std::unique_ptr<CVsmObject> handle(CreateVsmObject(classId));
        handle->SetObjectId(object->GetObjectId());
        return handle;
    };
    // A clip another user holds, and one the local user made and has not
    // posted yet.
    CVqsObject* theirs = MakeUnder(m_project, INTERNAL_CLSID_VESMAR_CLIP);
    m_services->SetObjectOwner(kOtherUser, theirs->GetObjectId());
    CVqsObject* unposted = MakeUnder(m_project, INTERNAL_CLSID_VESMAR_CLIP);
    unposted->MarkNew();
    const std::unique_ptr<CVsmObject> theirsHandle = handleOf(theirs, CLSID_VESMAR_CLIP);
    const std::unique_ptr<CVsmObject> unpostedHandle = handleOf(unposted, CLSID_VESMAR_CLIP);
    std::unique_ptr<CVsmObject> projectObject = handleOf(m_project, CLSID_VESMAR_PROJECT);
    auto* projectHandle = dynamic_cast<CVsmProject*>(projectObject.get());
    ASSERT_NE(projectHandle, nullptr);
    // A host that takes part in ownership: the session's table says who holds
    // an object.
    CNullNotifications4 ownershipHost;
    m_services->SetNotifications4(&ownershipHost);
    // Names too long for a string's own room: a torn read shows.
    const std::string otherName(64, 'o');
    const std::vector<std::string> localNames{std::string(64, 'a'), std::string(80, 'b')};
    const std::string cacheFolder = CacheFolder();

    const std::vector<StateRace> races = {
        {"ownership of other objects arrives and goes",
         [&]() -> std::string {
             const CVesmarId owner = theirsHandle->GetOwnerId();
             if (owner != CVesmarId(0, 0, 0, kOtherUser))
                 return std::string("owner ") + owner.ToString();
             return theirsHandle->IsMine() ? std::string("taken for mine") : std::string();
         },
         [&](int) {
             for (int object = 0; object < 32; ++object)
                 m_services->SetObjectOwner(kThirdUser, CId());
             int32_t count = 0;
             delete m_services->TakeObjectsOwnedBy(kThirdUser, count);
         }},
        {"the holder joins and leaves among other users",
         [&]() -> std::string {
             const std::string name = TakeCopiedText(theirsHandle->GetOwnerNameCopy());
             return name.empty() || name == otherName ? std::string() : "name " + name;
         },
         [&](int round) {
             for (int user = 20; user < 36; ++user)
                 m_services->AddStudioUser(user, otherName);
             if (round % 2 == 0)
                 m_services->AddStudioUser(kOtherUser, otherName);
             else
                 m_services->DropStudioUser(kOtherUser);
             for (int user = 20; user < 36; ++user)
                 m_services->DropStudioUser(user);
         }},
        {"the local user logs on again",
         [&]() -> std::string {
             const std::string name = TakeCopiedText(unpostedHandle->GetOwnerNameCopy());
             for (const std::string& known : localNames) {
                 if (name == known || name == "alice")
                     return std::string();
             }
             return "name " + name;
         },
         [&](int round) {
             m_services->SetLocalUser(localNames[static_cast<size_t>(round % 2)], kLocalUser);
             m_services->SetLoggedOn(true);
         }},
        {"a session is joined and left under a cache folder's choice",
         [&]() -> std::string {
             projectHandle->SetProjectFolder(CVsmFileLocator(cacheFolder.c_str()));
             return std::string();
         },
         [&](int round) {
             if (round % 2 == 0) {
                 auto* session = new CVsmSessionInfo("Jam", 48000, 24);
                 session->Data().sessionId = round;
                 m_services->SetSessionInfo(session);
             } else {
                 m_services->ClearSessionInfo();
             }
         }},
    };

    for (const StateRace& race : races) {
        SCOPED_TRACE(race.change);
        EXPECT_EQ(vsm::test::RaceHandleCalls(race.handleCall, race.servicesChange), "");
    }
    m_services->SetNotifications4(nullptr);
}

namespace {

// A handle call that chooses the project's folder, each of folders in turn.
std::function<std::string()> ChoosingInTurn(CVsmProject& project,
                                            const std::vector<std::string>& folders) {
    return [&project, &folders, choice = size_t{0}]() mutable {
        project.SetProjectFolder(CVsmFileLocator(folders[choice++ % folders.size()].c_str()));
        return std::string();
    };
}

} // namespace

// The host chooses the project's cache folder on another thread while the
// services' thread builds paths under the cache root, as its media commands do
// for every locator they read or write: each path lies whole under one of the
// two folders, never under a root torn or freed by the change.
TEST_F(OtherThreadsTest, AFolderChosenOnAnotherThreadLeavesTheServicesThreadAWholeRoot) {
    std::unique_ptr<CVsmObject> projectObject(CreateVsmObject(CLSID_VESMAR_PROJECT));
    projectObject->SetObjectId(m_project->GetObjectId());
    auto* projectHandle = dynamic_cast<CVsmProject*>(projectObject.get());
    ASSERT_NE(projectHandle, nullptr);
    // Of different lengths, both beyond a string's own room.
    const std::vector<std::string> folders{CacheFolder(),
                                           m_folder.file("a-second-cache-folder-with-a-long-name")};
    std::vector<std::string> locatorFolders;
    for (const std::string& folder : folders) {
        projectHandle->SetProjectFolder(CVsmFileLocator(folder.c_str()));
        locatorFolders.push_back(CCacheServices::GetLocatorFolder());
    }
    ASSERT_NE(locatorFolders[0], locatorFolders[1]);

    std::string wrong;
    EXPECT_EQ(vsm::test::RaceHandleCalls(
                  ChoosingInTurn(*projectHandle, folders),
                  [&](int) {
                      const std::string folder = CCacheServices::GetLocatorFolder();
                      if (folder != locatorFolders[0] && folder != locatorFolders[1])
                          wrong = folder;
                  },
                  2000),
              "");
    EXPECT_EQ(wrong, "");
}

// Another user's arrangement arrives under the project, and goes again, on the
// services' thread while the host counts the project's arrangements on another
// thread: the count sees the children before the arrival or after it, never a
// child list being changed (the thread sanitizer shows one).
TEST_F(OtherThreadsTest, ACountOnAnotherThreadSeesADownloadedChildWholeOrNotAtAll) {
    std::unique_ptr<CVsmObject> projectObject(CreateVsmObject(CLSID_VESMAR_PROJECT));
    projectObject->SetObjectId(m_project->GetObjectId());
    auto* projectHandle = dynamic_cast<CVsmProject*>(projectObject.get());
    ASSERT_NE(projectHandle, nullptr);
    CId id(0, 0, 0, 0);
    const std::unique_ptr<CPersistentMemoryBuffer> stream =
        RemoteStream(INTERNAL_CLSID_VESMAR_ARRANGEMENT, id);

    EXPECT_EQ(vsm::test::RaceHandleCalls(
                  [&] {
                      const int32_t arrangements = projectHandle->GetNumberOfArrangements();
                      return arrangements == 0 || arrangements == 1
                                 ? std::string()
                                 : std::to_string(arrangements) + " arrangements";
                  },
                  [&](int) {
                      stream->ResetPosition();
                      m_services->ApplyObjectChange(id, m_project->GetObjectId(),
                                                    INTERNAL_CLSID_VESMAR_ARRANGEMENT,
                                                    VESMAR_OBJ_DLOAD_CREATE, stream.get(), false);
                      delete m_services->FindObject(id);
                  },
                  2000),
              "");
}

// The project's own update arrives on the services' thread, which makes it the
// active project and restores the cache folder the project keeps, while the
// host chooses that folder on another thread: the services' thread reads and
// rewrites the kept folder before the choice or after it, never while it is
// being rewritten (the thread sanitizer shows the sharing).
TEST_F(OtherThreadsTest, AProjectsUpdateReadsAFolderChosenOnAnotherThreadWhole) {
    std::unique_ptr<CVsmObject> projectObject(CreateVsmObject(CLSID_VESMAR_PROJECT));
    projectObject->SetObjectId(m_project->GetObjectId());
    auto* projectHandle = dynamic_cast<CVsmProject*>(projectObject.get());
    ASSERT_NE(projectHandle, nullptr);
    const std::unique_ptr<CPersistentMemoryBuffer> stream = StreamOf(m_project);
    // Of different lengths, both beyond a string's own room.
    const std::vector<std::string> folders{CacheFolder(),
                                           m_folder.file("a-second-cache-folder-with-a-long-name")};

    EXPECT_EQ(vsm::test::RaceHandleCalls(
                  ChoosingInTurn(*projectHandle, folders),
                  [&](int) {
                      stream->ResetPosition();
                      m_services->ApplyObjectChange(m_project->GetObjectId(), CId::NoId(),
                                                    INTERNAL_CLSID_VESMAR_PROJECT,
                                                    VESMAR_OBJ_DLOAD_CREATE, stream.get(), false);
                  },
                  500),
              "");
    EXPECT_EQ(CVqsProject::GetActiveProject(), m_project);
    // The restore names the cache root, which ends in a slash.
    std::string chosen = projectHandle->GetProjectFolder().GetPath();
    if (chosen.size() > 1 && chosen.back() == '/')
        chosen.pop_back();
    EXPECT_TRUE(chosen == folders[0] || chosen == folders[1]) << chosen;
}

namespace {

// What the services' thread does with a new project while the host removes it
// on another thread.
struct ProjectRace {
    const char* work;
    // What is wrong with the outcome; empty when nothing is.
    std::function<std::string(const CVesmarId& project)> servicesWork;
};

} // namespace

// The host makes a project and removes it again on another thread before it
// was ever posted, while the services' thread reads the active project,
// queues and carries out its deletion, as leaving a studio does, or weighs
// another project's update against it: the services' thread sees the project
// whole or gone, never one being destroyed (the thread sanitizer shows the
// sharing; a project destroyed twice crashes).
TEST_F(OtherThreadsTest, ANewProjectRemovedOnAnotherThreadIsSeenWholeOrGone) {
    EnterStudio();
    const std::unique_ptr<CPersistentMemoryBuffer> otherProject = StreamOf(m_project);
    std::mutex projectMutex;
    CVesmarId published = CVesmarId::NoId();
    const auto removeProject = [&]() -> std::string {
        CVesmarId id;
        {
            const std::lock_guard lock(projectMutex);
            id = published;
        }
        std::unique_ptr<CVsmObject> handle(CreateVsmObject(CLSID_VESMAR_PROJECT));
        handle->SetObjectId(id);
        const int32_t failure = ThrownCode([&] { handle->Remove(); });
        return failure == 0 || failure == VSM_E_OBJECT_NOT_FOUND
                   ? std::string()
                   : "removal failed with " + std::to_string(failure);
    };

    const std::vector<ProjectRace> races = {
        {"the local project's id is asked",
         [&](const CVesmarId& project) -> std::string {
             const CVesmarId local = m_services->GetLocalProjectId();
             return local == project || local == CVesmarId::NoId()
                        ? std::string()
                        : std::string("local project ") + local.ToString();
         }},
        {"the studio's project is dropped and its deletion carried out",
         [&](const CVesmarId& project) -> std::string {
             m_services->DropCurrentProject();
             m_services->ApplyQueuedObjectChange(project);
             return std::string();
         }},
        {"another project's update is refused while the new one is active",
         [&](const CVesmarId&) -> std::string {
             otherProject->ResetPosition();
             m_services->ApplyObjectChange(m_project->GetObjectId(), CId::NoId(),
                                           INTERNAL_CLSID_VESMAR_PROJECT, VESMAR_OBJ_DLOAD_CREATE,
                                           otherProject.get(), false);
             // Taken once the new one was gone: out of the way again.
             if (CId(m_services->GetLocalProjectId()) == m_project->GetObjectId())
                 CVqsProject::SetActiveProject(nullptr);
             return std::string();
         }},
    };

    for (const ProjectRace& race : races) {
        SCOPED_TRACE(race.work);
        std::string wrong;
        const auto servicesWork = [&](int) {
            // A project to race over, made once the last one has gone.
            const int32_t made = ThrownCode([&] {
                const CVesmarId id = m_services->CreateProject();
                const std::lock_guard lock(projectMutex);
                published = id;
            });
            if (made != 0 && made != VSM_E_PROJECT_EXISTS)
                wrong = "made with " + std::to_string(made);
            CVesmarId project;
            {
                const std::lock_guard lock(projectMutex);
                project = published;
            }
            const std::string outcome = race.servicesWork(project);
            if (wrong.empty())
                wrong = outcome;
        };
        EXPECT_EQ(vsm::test::RaceHandleCalls(removeProject, servicesWork), "");
        EXPECT_EQ(wrong, "");
    }
}

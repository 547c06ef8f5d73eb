// Changes made by other users entering the object model through the facade:
// creates and updates at once, deletions after the host has been told, the
// records staged for the host, hostile creates and received media.
#include "tests/services/MediaFixture.h"

#include "commands/LoggedOnCmd.h"
#include "foundation/CommandClassIds.h"
#include "foundation/Factory.h"
#include "foundation/InternalClassIds.h"
#include "foundation/MediaClassId.h"
#include "foundation/PersistentMemoryBuffer.h"
#include "foundation/PropertyClassIds.h"
#include "media/VqsRendering.h"
#include "objectmodel/VqsArrangement.h"
#include "objectmodel/VqsProject.h"
#include "persistence/SpoolObject.h"
#include "tests/support/ScopedTimeZone.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace vsm::test;

namespace {

// The names of the files in a folder.
std::set<std::string> FilesIn(const std::string& folder) {
    // A folder that can't be opened gives the same empty set as an empty one, so a test expecting
    // files fails on the comparison rather than here.
    std::set<std::string> files;
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return files;
    while (const dirent* entry = readdir(dir)) {
        // readdir also reports the folder itself and its parent; left in, they would show up as
        // extra files in every comparison of names.
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            files.insert(entry->d_name);
    }
    closedir(dir);
    return files;
}

// The tests share one pattern: build a small local model, feed changes to the facade through Apply
// or a media queue call, then compare the live objects with the records staged for the host in
// m_queue. Each test starts inside a studio, so one that needs the other state turns post
// receiving off itself.
class ObjectChangesTest : public FacadeTest {
protected:
    void SetUp() override {
        FacadeTest::SetUp();
        EnterStudio();
    }
    // The cache root is set through a static call and so outlives the fixture. Some tests point it
    // at a temporary folder that is gone by now, and resetting it here keeps that path from
    // leaking into later tests.
    void TearDown() override {
        FacadeTest::TearDown();
        CCacheServices::SetCacheRoot(CVsmFileLocator());
    }

    // A project here, as a download would have made it: not new.
    CVqsProject* LocalProject() {
        // The project is made active directly instead of through a change, so nothing is staged
        // for it and the tests can count records from zero.
        auto* project = Make<CVqsProject>(INTERNAL_CLSID_VESMAR_PROJECT);
        CVqsProject::SetActiveProject(project);
        return project;
    }

    // Deletions pass null data, and so does the update that closes a whole project. The
    // wholeProject flag marks a change as part of a project load, which alters what the host is
    // told.
    void Apply(const CId& id, const CId& parentId, const CId& classId, ObjectDownloadType kind,
               CPersistentMemoryBuffer* data, bool wholeProject = false) {
        // Writing or an earlier Apply leaves the position at the end of the data. Rewinding here
        // lets a test apply the same stream twice.
        if (data)
            data->ResetPosition();
        m_services->ApplyObjectChange(id, parentId, classId, kind, data, wholeProject);
    }

    // A source rendering another user posted with memory media of the size,
    // ready to receive it; it goes with the facade.
    CVqsRendering* ReceivingRendering(int32_t size = 0) {
        // The size is only a starting value: a test that learns the length of its media later
        // calls Record again, which replaces the whole locator.
        auto* rendering = Make<CVqsRendering>(INTERNAL_CLSID_VESMAR_RENDERING);
        rendering->SetClass(ASSET_SOURCE_REND_CLASS, false);
        Record(rendering, size);
        return rendering;
    }
    // The rendering's record: memory media of the size, posted at kPosted.
    static void Record(CVqsRendering* rendering, int32_t size) {
        // The size and time must agree with the text that arrives later, so the time comes from
        // the same kPosted that PostedText uses. The qualified call runs CPersistent's own setter,
        // not an override in the rendering class.
        DataLocator posted;
        posted.medium = 1;
        posted.size = size;
        posted.modificationTime = kPosted;
        rendering->CPersistent::SetDataLocatorProperty(PROP_DATA_LOCATOR_DECOMPRESSED, posted);
    }
    // Memory media of the bytes as its poster sends it for a rendering
    // recorded as Record gives it.
    static std::string PostedText(const std::string& bytes) {
        // The length of these bytes has to equal the size given to Record for the same rendering,
        // as "notes" goes with a recorded size of 5.
        return MemoryLocatorText(bytes, &kPosted);
    }
    static inline const std::tm kPosted = CalendarFields(2026, 6, 15, 10, 20, 30);
    // The name of the file the rendering's received media goes into.
    static std::string ReceivedName(CVqsRendering* rendering) {
        // For a path such as "/a/b/c.x" this gives "c.x". Without a slash, rfind returns npos,
        // adding 1 wraps to 0, and the whole path is returned.
        const std::string path = rendering->GetReceivedMediaPath();
        return path.substr(path.rfind('/') + 1);
    }

    // A stream of the class whose object id is the null id.
    std::unique_ptr<CPersistentMemoryBuffer> StreamWithoutId(const CId& classId) {
        // The id is overwritten before the object is streamed, so the null id is what the bytes
        // carry. The object is only a means to get the stream and is deleted once the stream has
        // been taken.
        CVqsObject* object = Make(classId);
        object->CPersistent::SetVesmarIdProperty(PROP_OBJECT_ID, CId::NoId());
        auto stream = StreamOf(object);
        delete object;
        return stream;
    }

    // An arrangement another user made, applied under the project, and the
    // stream of a second one, not applied yet.
    struct AppliedAndNext {
        // The ids start as null and are filled in by RemoteStream. The struct owns both streams,
        // so raw pointers and references that a test takes from it are good only while the struct
        // lives.
        CId appliedId{0, 0, 0, 0};
        CId nextId{0, 0, 0, 0};
        std::unique_ptr<CPersistentMemoryBuffer> applied;
        std::unique_ptr<CPersistentMemoryBuffer> next;
    };
    // Afterwards one "C" is staged and one new arrangement is live. The second id is known to the
    // test but has no object yet, which lets a test change the factories between the two loads.
    AppliedAndNext ApplyAnArrangementAndStreamAnother(CVqsProject* project) {
        AppliedAndNext made;
        made.applied = RemoteStream(INTERNAL_CLSID_VESMAR_ARRANGEMENT, made.appliedId);
        made.next = RemoteStream(INTERNAL_CLSID_VESMAR_ARRANGEMENT, made.nextId);
        Apply(made.appliedId, project->GetObjectId(), INTERNAL_CLSID_VESMAR_ARRANGEMENT,
              VESMAR_OBJ_DLOAD_CREATE, made.applied.get());
        return made;
    }

    // One letter per staged record, in staging order, so a create followed by an update reads
    // "CU". Records already sent on to the host's pending list are not looked at.
    std::string Types() const {
        std::string types;
        for (const auto& record : m_queue.staged)
            types += static_cast<char>(record.m_type);
        return types;
    }
};

} // namespace

// The first Apply finds no object for the id and makes one under the project. The second finds it,
// merges the same bytes into it and leaves it where it is, although the change names another
// parent.
TEST_F(ObjectChangesTest, ACreateOfANewIdAnnouncesACreateAndOfAnExistingOneAnUpdate) {
    CVqsProject* project = LocalProject();
    CId id(0, 0, 0, 0);
    auto stream = RemoteStream(INTERNAL_CLSID_VESMAR_ARRANGEMENT, id);
    Apply(id, project->GetObjectId(), INTERNAL_CLSID_VESMAR_ARRANGEMENT, VESMAR_OBJ_DLOAD_CREATE,
          stream.get());
    CVqsObject* arrangement = m_services->FindLiveObject(id);
    ASSERT_NE(arrangement, nullptr);
    EXPECT_EQ(arrangement->GetParent(), project);
    EXPECT_EQ(arrangement->GetNewState(), CVqsObject::kNotNew);

    // The same id again, naming another parent: merged in place.
    auto* other = MakeUnder(project, INTERNAL_CLSID_VESMAR_ARRANGEMENT);
    Apply(id, other->GetObjectId(), INTERNAL_CLSID_VESMAR_ARRANGEMENT, VESMAR_OBJ_DLOAD_CREATE,
          stream.get());
    EXPECT_EQ(m_services->FindLiveObject(id), arrangement);
    EXPECT_EQ(arrangement->GetParent(), project);
    ASSERT_EQ(Types(), "CU");
    EXPECT_EQ(m_queue.staged[0].m_objectId, id);
    EXPECT_EQ(m_queue.staged[0].m_classId, INTERNAL_CLSID_VESMAR_ARRANGEMENT);
    // The two parent checks differ on purpose: the staged record repeats the parent named by the
    // change, so for the update it is not the object's actual parent, which is still the project.
    EXPECT_EQ(m_queue.staged[0].m_parentId, project->GetObjectId());
    EXPECT_EQ(m_queue.staged[1].m_parentId, other->GetObjectId()) << "as the change names it";
}

// The same stream is applied twice, first while a foreign factory answers for the class and then
// after that factory has gone. The second, successful load shows that the refusal came from what
// the factory made and not from the stream.
TEST_F(ObjectChangesTest, AStreamWhoseFactoryMakesNoObjectOfTheModelIsRefused) {
    // Persistent, but no object of the model.
    class CNotAnObject : public CPersistent {
    public:
        // It reports the arrangement's class id, so the class id alone cannot tell it from a real
        // arrangement; the refusal has to rest on the type of the object.
        CId GetClassId() override { return INTERNAL_CLSID_VESMAR_ARRANGEMENT; }
    };
    CVqsProject* project = LocalProject();
    // An object loaded before the refused one, and alive beside it.
    const AppliedAndNext made = ApplyAnArrangementAndStreamAnother(project);
    const CId& loadedId = made.appliedId;
    const CId& id = made.nextId;
    CPersistentMemoryBuffer* stream = made.next.get();
    ASSERT_NE(m_services->FindLiveObject(loadedId), nullptr);
    {
        // The newest factory of a class is asked first.
        CFactory<CNotAnObject> other(INTERNAL_CLSID_VESMAR_ARRANGEMENT);
        // The refused load must leave the id without an object, and must not mistake the
        // arrangement loaded just before for its own result.
        Apply(id, project->GetObjectId(), INTERNAL_CLSID_VESMAR_ARRANGEMENT,
              VESMAR_OBJ_DLOAD_CREATE, stream);
        EXPECT_EQ(m_services->FindLiveObject(id), nullptr);
        EXPECT_NE(m_services->FindLiveObject(loadedId), nullptr) << "the other object stays";
        EXPECT_EQ(Types(), "C") << "the refused object is not announced";
    }
    // The foreign factory went out of scope with the block above, so the regular one answers
    // again. Apply rewinds the stream, which the refused attempt may have read.
    Apply(id, project->GetObjectId(), INTERNAL_CLSID_VESMAR_ARRANGEMENT, VESMAR_OBJ_DLOAD_CREATE,
          stream);
    EXPECT_NE(m_services->FindLiveObject(id), nullptr);
    EXPECT_EQ(Types(), "CC");
}

namespace {

// The block of an object loaded on the test's thread and freed on another, and
// whether a later object took it.
void* g_freedObject = nullptr;
// The test sets the address before the substitute factory is used, and operator new below sets the
// flag. Without the flag the test could pass although the address was never reused.
bool g_freedObjectTaken = false;

// Persistent, no object of the model, and as large as an arrangement, so
// that it may take the memory of one.
class CArrangementSizedPart : public CPersistent {
public:
    CId GetClassId() override { return INTERNAL_CLSID_VESMAR_ARRANGEMENT; }
    // The freed arrangement's block when the allocator gives it back among
    // the next blocks of its size.
    static void* operator new(std::size_t size) {
        // It keeps asking for blocks of this size until the allocator returns the freed address or
        // 100000 further tries have failed. The object is made in either case, in whichever block
        // came last.
        std::vector<void*> others;
        void* block = ::operator new(size);
        for (int i = 0; i < 100000 && block != g_freedObject; ++i) {
            // Misses are held instead of freed at once; otherwise the allocator could hand out the
            // same wrong block again and the search would not advance.
            others.push_back(block);
            block = ::operator new(size);
        }
        for (void* other : others)
            ::operator delete(other);
        // The address is only compared, never read through, since the object that lived there is
        // gone.
        g_freedObjectTaken = block == g_freedObject;
        return block;
    }
    // The block came from the global operator new, so it has to go back through the global
    // operator delete.
    static void operator delete(void* block) { ::operator delete(block); }

private:
    // These filler bytes make up the difference between the base class and an arrangement, so that
    // a request for a part asks the allocator for an arrangement's size. They are never read,
    // hence the attribute.
    [[maybe_unused]] unsigned char m_room[sizeof(CVqsArrangement) - sizeof(CPersistent)] = {};
};

} // namespace

// An arrangement is loaded on this thread and freed on another, and then an object that is not of
// the model is built at the same address. A facade that went by a remembered address would take
// the newcomer for the arrangement; the newcomer has to be refused like any other foreign object.
TEST_F(ObjectChangesTest, AnObjectLoadedHereAndDeletedOnAnotherThreadIsNotTakenForALaterLoad) {
    CVqsProject* project = LocalProject();
    const AppliedAndNext made = ApplyAnArrangementAndStreamAnother(project);
    const CId& loadedId = made.appliedId;
    const CId& id = made.nextId;
    CPersistentMemoryBuffer* stream = made.next.get();
    CVqsObject* gone = m_services->FindLiveObject(loadedId);
    ASSERT_NE(gone, nullptr);
    // The address must be kept before the delete. From the next line on the pointer serves for
    // comparison only.
    g_freedObject = gone;
    // Joining at once makes sure the block is free before the next load asks for memory, and that
    // the two threads never touch the model at the same time.
    std::thread([gone] { delete gone; }).join();

    // Registered only after the real arrangement was loaded. As the newest factory of the class it
    // is asked first, so the next stream yields a part instead of an arrangement.
    CFactory<CArrangementSizedPart> parts(INTERNAL_CLSID_VESMAR_ARRANGEMENT);
    Apply(id, project->GetObjectId(), INTERNAL_CLSID_VESMAR_ARRANGEMENT, VESMAR_OBJ_DLOAD_CREATE,
          stream);
    EXPECT_EQ(m_services->FindLiveObject(id), nullptr);
    EXPECT_EQ(Types(), "C") << "only the first arrangement is announced";
    // The expectations above hold wherever the part was placed, so they run first. The skip then
    // reports that the case of a reused address did not actually occur.
    if (!g_freedObjectTaken)
        GTEST_SKIP() << "the allocator kept the freed block (a sanitizer's quarantine)";
}

// The changes arrive parent first, each flagged as part of the whole project, and an update
// without data closes the load. Of the four changes the host hears two: "C" for the project at the
// start and "F" at the end. The arrangement and the track enter the model without records of their
// own.
TEST_F(ObjectChangesTest, AWholeProjectAnnouncesOnlyTheProjectWithItsCompletionLast) {
    CId projectId(0, 0, 0, 0), arrangementId(0, 0, 0, 0), trackId(0, 0, 0, 0);
    auto project = RemoteStream(INTERNAL_CLSID_VESMAR_PROJECT, projectId);
    auto arrangement = RemoteStream(INTERNAL_CLSID_VESMAR_ARRANGEMENT, arrangementId);
    auto track = RemoteStream(INTERNAL_CLSID_VESMAR_TRACK, trackId);
    Apply(projectId, CId::NoId(), INTERNAL_CLSID_VESMAR_PROJECT, VESMAR_OBJ_DLOAD_CREATE,
          project.get(), true);
    Apply(arrangementId, projectId, INTERNAL_CLSID_VESMAR_ARRANGEMENT, VESMAR_OBJ_DLOAD_CREATE,
          arrangement.get(), true);
    Apply(trackId, arrangementId, INTERNAL_CLSID_VESMAR_TRACK, VESMAR_OBJ_DLOAD_CREATE, track.get(),
          true);
    // The closing change names the project again and carries no stream. It is staged as "F", not
    // as the "U" that an ordinary update gives.
    Apply(projectId, CId::NoId(), INTERNAL_CLSID_VESMAR_PROJECT, VESMAR_OBJ_DLOAD_UPDATE, nullptr,
          true);

    EXPECT_EQ(Types(), "CF");
    for (const auto& record : m_queue.staged)
        EXPECT_EQ(record.m_objectId, projectId);
    // No local project was made in this test, so the active project can only be the one that the
    // load created.
    ASSERT_NE(CVqsProject::GetActiveProject(), nullptr);
    EXPECT_EQ(CVqsProject::GetActiveProject()->GetObjectId(), projectId);
    EXPECT_EQ(m_services->FindLiveObject(trackId)->GetParent(),
              m_services->FindLiveObject(arrangementId));
}

// Applying the deletion stages a "D" and holds the deletion back. The object goes only once the
// record has been sent and processed, so code handling the notice can still look it up.
TEST_F(ObjectChangesTest, ADownloadedDeletionWaitsUntilTheHostHasBeenTold) {
    CVqsProject* project = LocalProject();
    CVqsObject* arrangement = MakeUnder(project, INTERNAL_CLSID_VESMAR_ARRANGEMENT);
    MakeUnder(arrangement, INTERNAL_CLSID_VESMAR_TRACK);
    const CId id = arrangement->GetObjectId();
    Apply(id, project->GetObjectId(), INTERNAL_CLSID_VESMAR_ARRANGEMENT, VESMAR_OBJ_DLOAD_DELETE,
          nullptr);
    EXPECT_EQ(Types(), "D");
    EXPECT_EQ(m_services->FindLiveObject(id), arrangement) << "the host may still read it";
    // This query concerns a waiting change of the project itself; a held arrangement does not
    // count.
    EXPECT_FALSE(m_services->HasQueuedProjectChange());

    // Sending moves the staged record to the pending ones and ProcessNext delivers it. Both steps
    // are needed before the held deletion is carried out.
    m_queue.SendDataNotifications();
    EXPECT_EQ(m_queue.ProcessNext(), 0x00040103);
    EXPECT_EQ(m_services->FindObject(id), nullptr);
    // Three objects were registered: project, arrangement and track. Deleting the arrangement
    // takes two of them, which leaves the project.
    EXPECT_EQ(RegistrySize(), 1) << "its track went with it";
}

// Unlike the arrangement above, a rendering is not held for the host: it is gone when Apply
// returns, it stages no record, and its asset no longer counts it as a child.
TEST_F(ObjectChangesTest, ARenderingDeletionIsImmediateAndSilent) {
    CVqsProject* project = LocalProject();
    CVqsObject* asset = MakeUnder(project, INTERNAL_CLSID_VESMAR_ASSET);
    CVqsObject* rendering = MakeUnder(asset, INTERNAL_CLSID_VESMAR_RENDERING);
    const CId id = rendering->GetObjectId();
    Apply(id, asset->GetObjectId(), INTERNAL_CLSID_VESMAR_RENDERING, VESMAR_OBJ_DLOAD_DELETE,
          nullptr);
    EXPECT_EQ(m_services->FindObject(id), nullptr);
    EXPECT_TRUE(m_queue.staged.empty());
    EXPECT_EQ(asset->CountChildren(), 0);
}

// A deletion record names a class, but the class of the object found under the id decides how it
// is handled: whether it is announced, held or destroyed at once, and which class the host is
// told.
TEST_F(ObjectChangesTest, ADeletionFollowsTheObjectsOwnClassNotTheRecords) {
    struct Case {
        const char* name;
        CId objectClass;
        CId namedClass;
        bool inStudio;
        const char* types;  // what the host is told
        bool projectQueued; // a project change waits
        bool destroyedAtOnce;
    };
    // Traced for the first case: the target is a project, so "D" is staged even outside a studio
    // and a project change waits, although the record says arrangement. In the second the clip is
    // treated as a clip: outside a studio the host hears nothing, yet the deletion is still held
    // and the object remains.
    const Case cases[] = {
        {"a project named as an arrangement", INTERNAL_CLSID_VESMAR_PROJECT,
         INTERNAL_CLSID_VESMAR_ARRANGEMENT, false, "D", true, false},
        {"a clip named as a project, outside a studio", INTERNAL_CLSID_VESMAR_CLIP,
         INTERNAL_CLSID_VESMAR_PROJECT, false, "", false, false},
        {"a rendering named as a clip", INTERNAL_CLSID_VESMAR_RENDERING, INTERNAL_CLSID_VESMAR_CLIP,
         true, "", false, true},
        {"a clip named as a rendering", INTERNAL_CLSID_VESMAR_CLIP, INTERNAL_CLSID_VESMAR_RENDERING,
         true, "D", false, false},
    };
    for (const Case& c : cases) {
        CVqsProject* project = LocalProject();
        CVqsObject* asset = MakeUnder(project, INTERNAL_CLSID_VESMAR_ASSET);
        // The project itself is the target unless the case asks for another class. A rendering is
        // placed under the asset, a clip directly under the project.
        CVqsObject* object = project;
        if (c.objectClass == INTERNAL_CLSID_VESMAR_RENDERING)
            object = MakeUnder(asset, c.objectClass);
        else if (c.objectClass != INTERNAL_CLSID_VESMAR_PROJECT)
            object = MakeUnder(project, c.objectClass);
        const CId id = object->GetObjectId();
        const CId projectId = project->GetObjectId();
        // Set anew for every case, since the cases share one facade and the previous one may have
        // left posts turned off.
        m_services->SetPostReceiveEnabled(c.inStudio);
        m_queue.staged.clear();
        Apply(id, CId::NoId(), c.namedClass, VESMAR_OBJ_DLOAD_DELETE, nullptr);
        EXPECT_EQ(Types(), c.types) << c.name;
        // For a case that expects no record this loop has nothing to check; the comparison of
        // Types above covers it.
        for (const auto& record : m_queue.staged)
            EXPECT_EQ(record.m_classId, c.objectClass) << c.name;
        EXPECT_EQ(m_services->HasQueuedProjectChange(), c.projectQueued) << c.name;
        EXPECT_EQ(m_services->FindObject(id) == nullptr, c.destroyedAtOnce) << c.name;
        // Start the next case from nothing.
        while (m_services->ApplyQueuedObjectChange(id)) {
        }
        // In the project case the loop above has already destroyed the project, so the lookup
        // gives null and the delete does nothing. In the others it removes the project with what
        // is left under it.
        delete m_services->FindObject(projectId);
    }
}

// A deletion of the project already waits when the user drops it too. The second request must not
// queue or announce anything, or the host would be told twice about one project.
TEST_F(ObjectChangesTest, AProjectIsQueuedForDeletionOnce) {
    CVqsProject* project = LocalProject();
    const CId id = project->GetObjectId();
    Apply(id, CId::NoId(), INTERNAL_CLSID_VESMAR_PROJECT, VESMAR_OBJ_DLOAD_DELETE, nullptr);
    m_services->DropCurrentProject();
    EXPECT_EQ(Types(), "D") << "one record";
    EXPECT_EQ(m_queue.sends, 0) << "the refused drop announces nothing";
    EXPECT_TRUE(m_services->HasQueuedProjectChange());
    m_queue.SendDataNotifications();
    // Processing the single record destroys the project, clears the active project and empties the
    // queue of project changes.
    m_queue.ProcessNext();
    EXPECT_EQ(m_services->FindObject(id), nullptr);
    EXPECT_EQ(CVqsProject::GetActiveProject(), nullptr);
    EXPECT_FALSE(m_services->HasQueuedProjectChange());
}

// With posts off, the create and the clip's deletion are applied without a record, while the
// project's deletion is still staged. The one "D" therefore has to carry the project's id.
TEST_F(ObjectChangesTest, OutsideAStudioOnlyTheProjectDeletionReachesTheHost) {
    CVqsProject* project = LocalProject();
    CVqsObject* clip = MakeUnder(project, INTERNAL_CLSID_VESMAR_CLIP);
    m_services->SetPostReceiveEnabled(false);
    CId id(0, 0, 0, 0);
    auto stream = RemoteStream(INTERNAL_CLSID_VESMAR_ARRANGEMENT, id);
    Apply(id, project->GetObjectId(), INTERNAL_CLSID_VESMAR_ARRANGEMENT, VESMAR_OBJ_DLOAD_CREATE,
          stream.get());
    Apply(clip->GetObjectId(), project->GetObjectId(), INTERNAL_CLSID_VESMAR_CLIP,
          VESMAR_OBJ_DLOAD_DELETE, nullptr);
    Apply(project->GetObjectId(), CId::NoId(), INTERNAL_CLSID_VESMAR_PROJECT,
          VESMAR_OBJ_DLOAD_DELETE, nullptr);
    ASSERT_EQ(Types(), "D");
    EXPECT_EQ(m_queue.staged[0].m_objectId, project->GetObjectId());
    EXPECT_NE(m_services->FindLiveObject(id), nullptr) << "the model changes all the same";
}

// The stream holds a clip event under its current class and only the change names the legacy one.
// The facade has to treat the two as the same class, or the stream would be refused as one of
// another class.
TEST_F(ObjectChangesTest, TheLegacyClipEventClassIsAnnouncedAsAClipEvent) {
    CVqsProject* project = LocalProject();
    CVqsObject* arrangement = MakeUnder(project, INTERNAL_CLSID_VESMAR_ARRANGEMENT);
    CVqsObject* track = MakeUnder(arrangement, INTERNAL_CLSID_VESMAR_TRACK);
    CId id(0, 0, 0, 0);
    auto stream = RemoteStream(INTERNAL_CLSID_VESMAR_CLIP_EVENT, id);
    Apply(id, track->GetObjectId(), LEGACY_CLSID_VESMAR_CLIP_EVENT, VESMAR_OBJ_DLOAD_CREATE,
          stream.get());
    ASSERT_EQ(Types(), "C");
    EXPECT_EQ(m_queue.staged[0].m_classId, INTERNAL_CLSID_VESMAR_CLIP_EVENT);
    EXPECT_EQ(m_services->FindLiveObject(id)->GetParent(), track);
}

// Four records are queued and one is staged. The repeat is dropped because its rendering is
// already marked as announced, and the other two because no asset can be found through the parent
// they name.
TEST_F(ObjectChangesTest, ARenderingsMediaIsAnnouncedOnceAndCompleted) {
    CVqsProject* project = LocalProject();
    CVqsObject* asset = MakeUnder(project, INTERNAL_CLSID_VESMAR_ASSET);
    auto* rendering = MakeUnder<CVqsRendering>(asset, INTERNAL_CLSID_VESMAR_RENDERING);
    // The value 3 is what the staged record must show in m_value: the facade fills in the
    // rendering class and the asset's id, neither of which the queued record has.
    rendering->CPersistent::SetInt32Property(PROP_REND_CLASS, 3);
    // This rendering exists but has no asset above it, so a record for its media could not be
    // completed with a related id.
    CVqsObject* orphan = Make(INTERNAL_CLSID_VESMAR_RENDERING);
    CDataNotificationRecord media;
    media.m_objectId = CId(9, 9, 9, 9);
    media.m_classId = CLSID_MEDIA;
    media.m_parentId = rendering->GetObjectId();
    media.m_type = DATA_CREATE_START;
    m_services->QueueDataNotification(media);
    m_services->QueueDataNotification(media);
    media.m_parentId = orphan->GetObjectId();
    m_services->QueueDataNotification(media);
    media.m_parentId = CId(1, 1, 1, 1);
    m_services->QueueDataNotification(media);

    ASSERT_EQ(m_queue.staged.size(), 1u);
    EXPECT_EQ(m_queue.staged[0].m_relatedId, asset->GetObjectId());
    EXPECT_EQ(m_queue.staged[0].m_value, 3);
    EXPECT_TRUE(rendering->IsMediaAnnounced());
}

// A media record that never reached the host leaves its rendering
// unannounced: the next record of that media is announced.
TEST_F(ObjectChangesTest, MediaTheHostWasNotToldOfIsAnnouncedByItsNextRecord) {
    CVqsProject* project = LocalProject();
    CVqsObject* asset = MakeUnder(project, INTERNAL_CLSID_VESMAR_ASSET);
    // Each case is a way for the record to get lost before it is staged. In both, the rendering
    // must stay unmarked, or the duplicate check would suppress the media for good.
    const struct {
        const char* what;
        std::function<void(const CDataNotificationRecord&)> untold;
    } cases[] = {
        {"dropped while posts are not received",
         [&](const CDataNotificationRecord& media) {
             m_services->SetPostReceiveEnabled(false);
             m_services->QueueDataNotification(media);
             m_services->SetPostReceiveEnabled(true);
         }},
        {"held by a project load that was refused",
         [&](const CDataNotificationRecord& media) {
             // Between these two calls records are held back, and ending the load with false
             // discards them.
             m_services->BeginProjectLoad();
             m_services->QueueDataNotification(media);
             m_services->EndProjectLoad(false);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m_queue.staged.clear();
        // A fresh rendering for each case, because the mark stays set once its media has been
        // announced.
        auto* rendering = MakeUnder<CVqsRendering>(asset, INTERNAL_CLSID_VESMAR_RENDERING);
        CDataNotificationRecord media;
        media.m_objectId = CId(9, 9, 9, 9);
        media.m_classId = CLSID_MEDIA;
        media.m_parentId = rendering->GetObjectId();
        media.m_type = DATA_CREATE_START;
        c.untold(media);
        EXPECT_TRUE(m_queue.staged.empty());
        EXPECT_FALSE(rendering->IsMediaAnnounced());

        // A whole load that brings it twice announces it once.
        m_services->BeginProjectLoad();
        m_services->QueueDataNotification(media);
        m_services->QueueDataNotification(media);
        // Ending with true releases the held records. The duplicate check has to work here as
        // well, since both copies were queued while the rendering was still unmarked.
        m_services->EndProjectLoad(true);
        ASSERT_EQ(m_queue.staged.size(), 1u);
        EXPECT_EQ(m_queue.staged[0].m_parentId, rendering->GetObjectId());
        EXPECT_EQ(m_queue.staged[0].m_relatedId, asset->GetObjectId());
        EXPECT_TRUE(rendering->IsMediaAnnounced());
        // Outside the load the mark keeps working: a third record adds nothing and the count stays
        // at one.
        m_services->QueueDataNotification(media);
        EXPECT_EQ(m_queue.staged.size(), 1u);
    }
}

// Remove marks the object as deleted but leaves it registered, so a create for its id makes a
// second object beside it. Lookups prefer the live one, and what is kept by id, such as the owner,
// lasts until the last of the two is destroyed.
TEST_F(ObjectChangesTest, AnIdSharedWithADeletedObjectKeepsBothUntilEachGoes) {
    CVqsProject* project = LocalProject();
    CVqsObject* old = MakeUnder(project, INTERNAL_CLSID_VESMAR_CLIP);
    const CId id = old->GetObjectId();
    // Taken before Remove, so that the bytes describe the object as it was while live.
    auto stream = StreamOf(old);
    old->Remove();
    Apply(id, project->GetObjectId(), INTERNAL_CLSID_VESMAR_CLIP, VESMAR_OBJ_DLOAD_CREATE,
          stream.get());
    CVqsObject* fresh = m_services->FindLiveObject(id);
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh, old);
    EXPECT_EQ(Types(), "C") << "the deleted one does not count as existing";
    EXPECT_EQ(m_services->FindObject(id), fresh) << "the live entry wins";
    m_services->SetObjectOwner(kLocalUser, id);

    // Destroying the removed object must take out only its own entry. Erasing by id alone would
    // lose the live object and its owner as well.
    delete old;
    EXPECT_EQ(m_services->FindObject(id), fresh);
    EXPECT_EQ(m_services->GetObjectOwner(id), kLocalUser) << "the id still has an object";
    delete fresh;
    EXPECT_EQ(m_services->FindObject(id), nullptr);
    // With no object left under the id, the owner entry is dropped and the query returns 0.
    EXPECT_EQ(m_services->GetObjectOwner(id), 0);
}

// The other order: the id's remaining entry is the deleted object, found as
// the id's object but not as a live one.
TEST_F(ObjectChangesTest, AnIdSharedWithADeletedObjectFindsItOnceTheLiveOneWent) {
    CVqsProject* project = LocalProject();
    CVqsObject* old = MakeUnder(project, INTERNAL_CLSID_VESMAR_CLIP);
    const CId id = old->GetObjectId();
    auto stream = StreamOf(old);
    old->Remove();
    Apply(id, project->GetObjectId(), INTERNAL_CLSID_VESMAR_CLIP, VESMAR_OBJ_DLOAD_CREATE,
          stream.get());
    CVqsObject* fresh = m_services->FindLiveObject(id);
    ASSERT_NE(fresh, nullptr);
    ASSERT_NE(fresh, old);

    // With the live object gone, FindObject falls back to the removed one while FindLiveObject
    // returns null. Code that needs a usable object must therefore ask for the live one.
    delete fresh;
    EXPECT_EQ(m_services->FindObject(id), old);
    EXPECT_EQ(m_services->FindLiveObject(id), nullptr);
    delete old;
    EXPECT_EQ(m_services->FindObject(id), nullptr);
}

// Each case breaks one rule of a create, and the whole model has to stay as it was: the same
// registry size, no object under the id, no record and the same active project.
TEST_F(ObjectChangesTest, HostileCreatesChangeNothing) {
    CVqsProject* project = LocalProject();
    CVqsObject* arrangement = MakeUnder(project, INTERNAL_CLSID_VESMAR_ARRANGEMENT);
    const CId projectId = project->GetObjectId();
    struct Case {
        const char* name;
        CId streamClass;
        CId recordClass;
        // Parent: 0 the project, 1 the arrangement, 2 the object itself, 3 none.
        int parent;
        // The stream and the change carry the null id.
        bool withoutId = false;
    };
    // Where possible the rest of the case is valid, so that the named fault alone can cause the
    // refusal. A clip may stand under a project, for example, so with a track's stream under a
    // clip record only the mismatch of classes is left.
    const Case cases[] = {
        {"a command class", INTERNAL_CLSID_VESMAR_CLIP, CLSID_DATA_NOTIFICATION_NOTIFICATION_CMD,
         0},
        {"a property class", INTERNAL_CLSID_VESMAR_CLIP, CLSID_INT32_PROPERTY, 0},
        {"its own id as parent", INTERNAL_CLSID_VESMAR_CLIP, INTERNAL_CLSID_VESMAR_CLIP, 2},
        {"a missing parent", INTERNAL_CLSID_VESMAR_CLIP, INTERNAL_CLSID_VESMAR_CLIP, 3},
        {"a track under a project", INTERNAL_CLSID_VESMAR_TRACK, INTERNAL_CLSID_VESMAR_TRACK, 0},
        {"a clip under an arrangement", INTERNAL_CLSID_VESMAR_CLIP, INTERNAL_CLSID_VESMAR_CLIP, 1},
        {"a second project", INTERNAL_CLSID_VESMAR_PROJECT, INTERNAL_CLSID_VESMAR_PROJECT, 3},
        {"a project under a project", INTERNAL_CLSID_VESMAR_PROJECT, INTERNAL_CLSID_VESMAR_PROJECT,
         0},
        {"a stream of another class", INTERNAL_CLSID_VESMAR_TRACK, INTERNAL_CLSID_VESMAR_CLIP, 0},
        {"the null id", INTERNAL_CLSID_VESMAR_ASSET, INTERNAL_CLSID_VESMAR_ASSET, 0, true},
    };
    for (const Case& c : cases) {
        CId id(0, 0, 0, 0);
        auto stream =
            c.withoutId ? StreamWithoutId(c.streamClass) : RemoteStream(c.streamClass, id);
        // Indexed by the case's parent number; the last entry is an id that no object has. In the
        // case without an id, id itself is still null.
        const CId parents[] = {projectId, arrangement->GetObjectId(), id, CId(4, 4, 4, 4)};
        // Counted after the stream was built, since building it may make and destroy an object of
        // its own.
        const int32_t before = RegistrySize();
        Apply(id, parents[c.parent], c.recordClass, VESMAR_OBJ_DLOAD_CREATE, stream.get());
        EXPECT_EQ(RegistrySize(), before) << c.name;
        EXPECT_EQ(m_services->FindObject(id), nullptr) << c.name;
        EXPECT_TRUE(m_queue.staged.empty()) << c.name;
        EXPECT_EQ(CVqsProject::GetActiveProject(), project) << c.name;
    }
    // The one child is the arrangement made at the start, so no refused object was left attached
    // to either parent.
    EXPECT_EQ(project->CountChildren(), 1);
    EXPECT_EQ(arrangement->CountChildren(), 0);
}

// Outside a project load a project record may only name the active project,
// also when its id is already known: another live project or an object of
// another class must not take the host's project's place.
TEST_F(ObjectChangesTest, AProjectRecordForAKnownIdOtherThanTheActiveProjectIsRefused) {
    CVqsProject* project = LocalProject();
    CVqsObject* arrangement = MakeUnder(project, INTERNAL_CLSID_VESMAR_ARRANGEMENT);
    auto* other = Make<CVqsProject>(INTERNAL_CLSID_VESMAR_PROJECT);
    // Two kinds of known id are tried: a live project that is not the active one, and an object
    // that is no project at all. The cast gives both list elements one type, which the range loop
    // needs.
    for (CVqsObject* target : {static_cast<CVqsObject*>(other), arrangement}) {
        const CId id = target->GetObjectId();
        // A project's stream carrying the target's id.
        auto* forged = Make<CVqsProject>(INTERNAL_CLSID_VESMAR_PROJECT);
        // The forged project carries the target's id only while it is streamed. Its own id is put
        // back before the delete, so that it is destroyed under that id and not under the
        // target's.
        const CId forgedId = forged->GetObjectId();
        forged->CPersistent::SetVesmarIdProperty(PROP_OBJECT_ID, id);
        auto stream = StreamOf(forged);
        forged->CPersistent::SetVesmarIdProperty(PROP_OBJECT_ID, forgedId);
        delete forged;
        Apply(id, CId::NoId(), INTERNAL_CLSID_VESMAR_PROJECT, VESMAR_OBJ_DLOAD_CREATE,
              stream.get());
        EXPECT_EQ(CVqsProject::GetActiveProject(), project) << id.ToString();
        EXPECT_EQ(m_services->FindLiveObject(id), target);
        EXPECT_TRUE(m_queue.staged.empty()) << Types();
    }
    EXPECT_EQ(arrangement->GetParent(), project);
    delete other;
}

// Received media takes the name of its own rendering's locator file, never the
// one the sender gave, and never replaces a file that is there.
TEST_F(ObjectChangesTest, ReceivedMediaStaysInItsFolderAndNeverReplacesAFile) {
    TempFolder folder;
    // Set before the first name is asked for, so that the received paths and the folder written to
    // below agree.
    CCacheServices::SetCacheRoot(CVsmFileLocator(folder.path().c_str()));
    CVqsRendering* kept = ReceivingRendering();
    // This file occupies the very name that the media for this rendering would take, so writing it
    // must leave "old" in place.
    writeFile(folder.file(ReceivedName(kept)), "old");
    struct Case {
        const char* name;
        CVqsRendering* rendering; // the record's own; null for one naming none
    };
    // The names try plain files, subfolders, both kinds of separator, climbing out of the folder,
    // and names that are empty or name no file. None may influence the result, as the file name
    // comes from the rendering.
    const Case cases[] = {
        {"drums.mid", ReceivingRendering()},
        {"sub/dir/bass.mid", ReceivingRendering()},
        {"..\\..\\keys.mid", ReceivingRendering()},
        {"../../../escape.mid", ReceivingRendering()},
        {"kept.mid", kept},
        {"", ReceivingRendering()},
        {"..", ReceivingRendering()},
        {"dir/", ReceivingRendering()},
        {"orphan.mid", nullptr},
    };
    // Seeded with the existing file. emplace below does not replace a key that is already there,
    // so the case for this rendering still expects "old".
    std::map<std::string, std::string> expected{{ReceivedName(kept), "old"}};
    for (const Case& c : cases) {
        CSpoolObject record;
        record.m_parentId = c.rendering ? c.rendering->GetObjectId() : CId();
        record.m_mediaFileName = c.name;
        record.m_data = new CPersistentMemoryBuffer(64);
        // The content includes the case's name, so media written to the wrong rendering's file
        // would show up as different bytes.
        const std::string media = std::string("new:") + c.name;
        // The recorded size must match what arrives: "new:drums.mid" is 13 bytes, so 13 is
        // recorded before the text is queued.
        if (c.rendering)
            Record(c.rendering, static_cast<int32_t>(media.size()));
        const std::string bytes = PostedText(media);
        record.m_data->Write(bytes.data(), 1, static_cast<unsigned int>(bytes.size()));
        if (c.rendering)
            expected.emplace(ReceivedName(c.rendering), bytes);
        m_services->QueueReceivedMedia(record);
    }
    EXPECT_FALSE(m_services->HasNoReceivedMedia());
    m_services->WriteReceivedMediaTo(folder.path());
    // The queue is empty even though some records produced no file: refused media is dropped and
    // not kept for another attempt.
    EXPECT_TRUE(m_services->HasNoReceivedMedia());

    std::set<std::string> names;
    for (const auto& [name, bytes] : expected) {
        names.insert(name);
        EXPECT_EQ(readFile(folder.file(name)), bytes) << name;
    }
    // Eight files are expected: the existing one and one for each of the seven other renderings.
    // The record naming no rendering adds none.
    EXPECT_EQ(FilesIn(folder.path()), names) << "no temporary file is left either";
}

// Received media is locator text another user wrote; only memory media may
// enter the folder, since any other form could name a file of this machine.
TEST_F(ObjectChangesTest, ReceivedMediaIsWrittenOnlyWhenItReadsAsMemoryMedia) {
    TempFolder folder;
    CCacheServices::SetCacheRoot(CVsmFileLocator(folder.path().c_str()));
    const std::string memory = PostedText("notes");
    // The texts built by hand share these lines and differ in the medium number and the path, so a
    // refusal can be traced to one of the two.
    const std::string stamp = "Last Modification Date: 6751503\nLast Modification Time: 925189\n";
    const std::string end = "\nData Size: 0\n-2228259";
    struct Case {
        const char* name;
        std::string text;
        bool accepted;
        // The default is the length of "notes". The empty memory case overrides it with 0, so that
        // an accepted text agrees with its rendering's record.
        int32_t recorded = 5; // the size the rendering's record gives
    };
    // Only the first two are accepted. A path is refused even with the memory medium, and a text
    // one byte short is refused although everything before it is right. The text without a locator
    // gives its length, 8, because its zero bytes would otherwise end the string after four
    // characters.
    const Case cases[] = {
        {"memory", memory, true},
        {"empty memory", PostedText(""), true, 0},
        {"file media", "Storage Medium: 0\n" + stamp + "/home/u/take.wav" + end, false},
        {"file media in the cache", "Storage Medium: 0\n" + stamp + "../Cache/take.wav" + end,
         false},
        {"file media without a path", "Storage Medium: 0\n" + stamp + end, false},
        {"memory naming a file", "Storage Medium: 1\n" + stamp + "/home/u/take.wav" + end, false},
        {"memory whose path escapes", "Storage Medium: 1\n" + stamp + "../../../etc/passwd" + end,
         false},
        {"unknown medium", "Storage Medium: 2\n" + stamp + end, false},
        {"memory cut short", memory.substr(0, memory.size() - 1), false},
        {"no locator", std::string("MThd\0\0\0\6", 8), false},
        {"nothing", "", false},
    };
    std::map<std::string, std::string> expected;
    for (const Case& c : cases) {
        // Every case has its own rendering, so an unwanted file would appear under a name that is
        // not expected and could not hide behind an accepted one.
        CVqsRendering* rendering = ReceivingRendering(c.recorded);
        CSpoolObject record;
        record.m_parentId = rendering->GetObjectId();
        record.m_mediaFileName = c.name;
        record.m_data = new CPersistentMemoryBuffer(64);
        record.m_data->Write(c.text.data(), 1, static_cast<unsigned int>(c.text.size()));
        m_services->QueueReceivedMedia(record);
        if (c.accepted)
            expected.emplace(ReceivedName(rendering), c.text);
    }
    m_services->WriteReceivedMediaTo(folder.path());
    EXPECT_TRUE(m_services->HasNoReceivedMedia());
    std::set<std::string> names;
    for (const auto& [name, text] : expected) {
        names.insert(name);
        EXPECT_EQ(readFile(folder.file(name)), text) << name;
    }
    // Comparing the whole listing shows that the refused texts left nothing behind, not even an
    // empty file.
    EXPECT_EQ(FilesIn(folder.path()), names);
}

// Queued deletions can be settled by id in any order. Applying one destroys its object; discarding
// one forgets the deletion and keeps the object.
TEST_F(ObjectChangesTest, OneQueuedChangeCanBeCarriedOutOrDroppedAlone) {
    CVqsProject* project = LocalProject();
    CVqsObject* first = MakeUnder(project, INTERNAL_CLSID_VESMAR_CLIP);
    CVqsObject* second = MakeUnder(project, INTERNAL_CLSID_VESMAR_CLIP);
    const CId firstId = first->GetObjectId(), secondId = second->GetObjectId();
    for (const CId& id : {firstId, secondId})
        Apply(id, project->GetObjectId(), INTERNAL_CLSID_VESMAR_CLIP, VESMAR_OBJ_DLOAD_DELETE,
              nullptr);
    EXPECT_TRUE(m_services->ApplyQueuedObjectChange(secondId));
    EXPECT_EQ(m_services->FindObject(secondId), nullptr);
    EXPECT_EQ(m_services->FindObject(firstId), first);
    EXPECT_TRUE(m_services->DiscardQueuedObjectChange(firstId));
    EXPECT_EQ(m_services->FindObject(firstId), first);
    // The discard removed the only change queued for this id, so there is nothing to carry out and
    // the call returns false.
    EXPECT_FALSE(m_services->ApplyQueuedObjectChange(firstId));

    const CId projectId = project->GetObjectId();
    // A second drop is refused while a project deletion waits. Discarding the waiting one must
    // lift that, so the next drop is queued again.
    m_services->DropCurrentProject();
    EXPECT_TRUE(m_services->DiscardQueuedObjectChange(projectId));
    m_services->DropCurrentProject();
    EXPECT_TRUE(m_services->HasQueuedProjectChange()) << "a dropped deletion may come again";
}

// The log-on command carries out a held deletion only when its notice no
// longer waits for the host: an object whose DATA_DELETE is still pending
// stays for the host to read; one whose notice was dropped goes.
TEST_F(ObjectChangesTest, LoggingOnCarriesOutOnlyADeletionNoHostWillBeToldOf) {
    CVqsProject* project = LocalProject();
    CVqsObject* announced = MakeUnder(project, INTERNAL_CLSID_VESMAR_CLIP);
    CVqsObject* dropped = MakeUnder(project, INTERNAL_CLSID_VESMAR_CLIP);
    const CId announcedId = announced->GetObjectId();
    const CId droppedId = dropped->GetObjectId();
    Apply(announcedId, project->GetObjectId(), INTERNAL_CLSID_VESMAR_CLIP, VESMAR_OBJ_DLOAD_DELETE,
          nullptr);
    // Sending moves the first notice to the pending list before posts are turned off, so only the
    // second deletion loses its notice.
    m_queue.SendDataNotifications();
    m_services->SetPostReceiveEnabled(false);
    // With posts off no record is staged, but the deletion itself is still held. No notice will
    // ever trigger it, which is why the log-on has to carry it out.
    Apply(droppedId, project->GetObjectId(), INTERNAL_CLSID_VESMAR_CLIP, VESMAR_OBJ_DLOAD_DELETE,
          nullptr);
    m_services->SetPostReceiveEnabled(true);
    ASSERT_EQ(m_queue.pending.size(), 1u) << "the second notice was dropped";

    CLoggedOnCmd("alice", kLocalUser, false).Execute();
    EXPECT_EQ(m_services->FindLiveObject(announcedId), announced) << "its notice still waits";
    EXPECT_EQ(m_services->FindObject(droppedId), nullptr);
    // Processing the pending notice carries out the first deletion in the usual way, so the log-on
    // neither lost it nor ran it early.
    EXPECT_EQ(m_queue.ProcessNext(), 0x00040103);
    EXPECT_EQ(m_services->FindObject(announcedId), nullptr);
}

// A create for an id the model holds as another kind: the stream cannot be
// merged into it, and the host hears of the object as what it is.
TEST_F(ObjectChangesTest, ARefusedMergeIsAnnouncedWithTheLiveObjectsClass) {
    CVqsProject* project = LocalProject();
    CVqsObject* clip = MakeUnder(project, INTERNAL_CLSID_VESMAR_CLIP);
    CVqsObject* track = Make(INTERNAL_CLSID_VESMAR_TRACK);
    const CId trackId = track->GetObjectId();
    // The track borrows the clip's id just long enough to be streamed and gets its own back before
    // it is deleted, so the clip's entry is not touched.
    track->CPersistent::SetVesmarIdProperty(PROP_OBJECT_ID, clip->GetObjectId());
    auto stream = StreamOf(track);
    track->CPersistent::SetVesmarIdProperty(PROP_OBJECT_ID, trackId);
    delete track;
    Apply(clip->GetObjectId(), project->GetObjectId(), INTERNAL_CLSID_VESMAR_TRACK,
          VESMAR_OBJ_DLOAD_CREATE, stream.get());
    EXPECT_EQ(m_services->FindLiveObject(clip->GetObjectId()), clip);
    ASSERT_EQ(m_queue.staged.size(), 1u);
    // The id is known, so the record is an update even though nothing was merged. It names the
    // clip's class, not the track class given by the change, so the host looks for the right kind
    // of object.
    EXPECT_EQ(m_queue.staged[0].m_type, DATA_UPDATE);
    EXPECT_EQ(m_queue.staged[0].m_classId, INTERNAL_CLSID_VESMAR_CLIP);
}

// The project's cache folder: set by the host, restored when a project becomes
// active, and what the rest of the library finds there (locator files of
// earlier work, received media, cache file names).
#include "tests/services/MediaFixture.h"

#include "foundation/InternalClassIds.h"
#include "foundation/Memory.h"
#include "foundation/Preferences.h"
#include "foundation/VsmSessionInfo.h"
#include "persistence/SpoolObject.h"
#include "services/ObjectChange.h"
#include "tests/services/RecordingNotifications.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ScopedTestLog.h"
#include "tests/support/ScopedTimeZone.h"
#include "tests/support/TempFolder.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace vsm::test;

namespace {

constexpr RendClassType kSource = ASSET_SOURCE_REND_CLASS;
constexpr RendStateType kDecompressed = ASSET_DECOMPRESSED_REND_STATE;

class ProjectCacheFolderTest : public MediaTest {
protected:
    // Puts the services into a session with the given number. That number, written as text, is the
    // key under which the session's cache folder is remembered, so a test has to call this before
    // it sets the folder. The info object is handed to the services and not freed here.
    void EnterSession(int32_t number) {
        auto* info = new CVsmSessionInfo("session", 1, 1);
        info->Data().sessionId = number;
        m_services->SetSessionInfo(info);
    }
};

} // namespace

TEST_F(ProjectCacheFolderTest, SettingAFolderMakesItsTreeAndRemembersItForTheSession) {
    auto* project = Make<CVqsProject>(INTERNAL_CLSID_VESMAR_PROJECT);
    EXPECT_FALSE(project->HasProjectFolder());
    EXPECT_EQ(project->SetProjectFolder(nullptr), VSM_E_NULL_POINTER);

    // The session comes first because setting the folder writes the preference entry for the
    // session that is current at that moment.
    EnterSession(812);
    const std::string folder = m_folder.file("session cache");
    const CVsmFileLocator locator(folder.c_str());
    ASSERT_EQ(project->SetProjectFolder(&locator), VSM_OK);
    EXPECT_TRUE(project->HasProjectFolder());
    EXPECT_TRUE(CCacheServices::PathExists(folder + "/Cache/Locators"));
    EXPECT_EQ(GetPreferences()->GetString("Session Cache", "812", ""), folder);

    // A folder whose tree cannot be made leaves the earlier one in force.
    const std::string blocked = MediaFile("a file") + "/cache";
    // This path lies below a file, so no directory can be made there and building the tree has to
    // fail.
    const CVsmFileLocator impossible(blocked.c_str());
    EXPECT_EQ(project->SetProjectFolder(&impossible), VSM_E_CACHE_FOLDER_CREATE);
    CVsmFileLocator current;
    ASSERT_EQ(project->GetProjectFolder(&current), VSM_OK);
    EXPECT_STREQ(current.GetPath(), folder.c_str());
    // The project gives the folder back as it was set, while the cache root carries a trailing
    // slash. Both are checked, since a failed change must not move one without the other.
    EXPECT_EQ(std::string(CCacheServices::GetCacheRoot().GetPath()), folder + "/");

    // Becoming active again finds the remembered folder.
    CCacheServices::SetCacheRoot(CVsmFileLocator());
    // The cache root was just cleared and this project was never given a folder, so the path can
    // only come back from the entry remembered for session 812.
    auto* next = Make<CVqsProject>(INTERNAL_CLSID_VESMAR_PROJECT);
    CVqsProject::SetActiveProject(next);
    ASSERT_EQ(next->GetProjectFolder(&current), VSM_OK);
    EXPECT_STREQ(current.GetPath(), folder.c_str());
    // A folder restored from a "Session Cache" entry keeps the older layout. The next test
    // restores from "Project Cache" and gets the newer one.
    EXPECT_FALSE(CCacheServices::IsNewLayout());
}

TEST_F(ProjectCacheFolderTest, AProjectCacheEntrySelectsTheNewerLayout) {
    auto* project = Make<CVqsProject>(INTERNAL_CLSID_VESMAR_PROJECT);
    const std::string folder = m_folder.file("reloaded");
    ::mkdir(folder.c_str(), 0700);
    // The entry is keyed by the project's object id and has to exist before SetActiveProject,
    // which is the call that looks it up. No session is entered here, so this entry alone decides
    // the folder and the layout.
    GetPreferences()->SetString("Project Cache", project->GetObjectId().ToString(), folder);
    CCacheServices::SetCacheRoot(CVsmFileLocator());
    CVqsProject::SetActiveProject(project);
    EXPECT_TRUE(CCacheServices::IsNewLayout());
    EXPECT_TRUE(project->HasProjectFolder());

    // Memory media of the newer layout goes into the folders made for it.
    CVqsAsset* asset = nullptr;
    ASSERT_EQ(project->CreateAsset(&asset), VSM_OK);
    // Four bytes held in memory, with no media file of the caller's behind them. The checks that
    // follow ask for the same bytes back and then for the file the rendering would post.
    ASSERT_EQ(asset->SetSourceMediaRam(kSource, kDecompressed, "pcm!", 4), VSM_OK);
    bool local = false;
    EXPECT_EQ(asset->IsMediaLocal(kSource, kDecompressed, &local), VSM_OK);
    EXPECT_TRUE(local);
    void* data = nullptr;
    int32_t size = 4;
    ASSERT_EQ(asset->GetMediaCopy(kSource, kDecompressed, &data, &size), VSM_OK);
    EXPECT_EQ(std::string(static_cast<const char*>(data), size), "pcm!");
    // The copy belongs to the caller and is released with the library's own deallocator.
    VsmDeallocate(data);
    std::string upload;
    // Cutting the path at its last slash compares the folder alone, because the file name holds
    // parts that change from run to run. Of the name only the last five characters, "_Post", are
    // checked.
    ASSERT_EQ(asset->GetRendering(kSource)->GetMediaFilePath(&upload), VSM_OK);
    EXPECT_EQ(upload.substr(0, upload.rfind('/')),
              folder + "/Cache/Local Renderings/Rendering Locators");
    EXPECT_EQ(upload.substr(upload.size() - 5), "_Post");

    // Asked for, media already here is reported as downloaded.
    RecordingNotifications host;
    m_services->SetNotifications(&host);
    ASSERT_EQ(asset->RequestMedia(kSource), VSM_OK);
    // Comparing the whole list also proves that the host got this one call and no other.
    EXPECT_EQ(host.calls, std::vector<std::string>{"OnMediaDownloaded " +
                                                   asset->GetObjectId().ToString() + " 1"});
    // The recorder is a local of this test while the services belong to the fixture, so they have
    // to let go of it before it is destroyed.
    m_services->SetNotifications(nullptr);
}

TEST_F(ProjectCacheFolderTest, RenderingsFindTheLocatorFilesOfEarlierWork) {
    const CVsmFileLocator file(MediaFile("take.wav").c_str());
    ASSERT_EQ(m_asset->SetSourceMediaFile(kSource, kDecompressed, &file), VSM_OK);
    CVqsRendering* source = Rendering(kSource);
    DataLocator local;
    // The qualified call goes to CPersistent's own version, past any override in the rendering
    // class, and so reads the locator as stored. The copy is needed below to build the downloaded
    // form.
    source->CPersistent::GetDataLocatorProperty(PROP_DATA_LOCATOR_DECOMPRESSED, &local);

    // A new cache folder knows nothing of the media ...
    const std::string other = m_folder.file("other cache");
    const CVsmFileLocator otherFolder(other.c_str());
    ASSERT_EQ(m_project->SetProjectFolder(&otherFolder), VSM_OK);
    // Starts as true so that the false expected below can only come from the call.
    bool isLocal = true;
    EXPECT_EQ(source->IsMediaLocal(kDecompressed, &isLocal), VSM_OK);
    EXPECT_FALSE(isLocal);
    // ... the earlier one still does, and downloaded locators take it over.
    DataLocator downloaded = local;
    // Only the path is emptied. The modification time has to stay, because the locator file's name
    // is made from the object id, that time and the state; with another time the earlier file
    // would not be found.
    downloaded.path.SetPath("");
    source->CPersistent::SetDataLocatorProperty(PROP_DATA_LOCATOR_DECOMPRESSED, downloaded);
    const CVsmFileLocator first(CacheFolder().c_str());
    ASSERT_EQ(m_project->SetProjectFolder(&first), VSM_OK);
    EXPECT_EQ(source->IsMediaLocal(kDecompressed, &isLocal), VSM_OK);
    EXPECT_TRUE(isLocal);
    CVsmFileLocator media;
    ASSERT_EQ(source->GetMedia(kDecompressed, &media), VSM_OK);
    // The stored locator has no path any more, so this one was read from the locator file in the
    // first cache folder.
    EXPECT_STREQ(media.GetPath(), file.GetPath());
}

TEST_F(ProjectCacheFolderTest, ReceivedMemoryMediaGoesToTheLocatorFolderWhenAsked) {
    CVqsRendering* rendering = nullptr;
    ASSERT_EQ(m_asset->CreateRendering(&rendering), VSM_OK);
    rendering->SetClass(kSource, false);
    // The record another user posted: memory media of four bytes.
    DataLocator posted;
    posted.medium = 1;
    posted.size = 4;
    // The rendering knows from this locator that media exists, but it holds none of the bytes.
    // They arrive apart, in the record queued below.
    rendering->CPersistent::SetDataLocatorProperty(PROP_DATA_LOCATOR_DECOMPRESSED, posted);
    CSpoolObject record;
    // The parent id ties the queued record to its rendering.
    record.m_parentId = rendering->GetObjectId();
    // The sender's name is not the one the media takes.
    record.m_mediaFileName = "../received_Post";
    const std::string text = vsm::test::MemoryLocatorText("abcd", &posted.modificationTime);
    record.m_data = new CPersistentMemoryBuffer(16);
    record.m_data->Write(text.data(), 1, static_cast<unsigned int>(text.size()));
    m_services->QueueReceivedMedia(record);
    bool local = false;
    // Queueing stores nothing by itself that this test relies on; asking about the media is what
    // makes the rendering take its record. The answer is not checked, only the emptied queue and
    // the file written.
    rendering->IsMediaLocal(kDecompressed, &local);
    EXPECT_TRUE(m_services->HasNoReceivedMedia());
    const std::string written = rendering->GetReceivedMediaPath();
    // A result of 0 from rfind with start 0 means the path begins with the locator folder,
    // whatever name the record carried.
    EXPECT_EQ(written.rfind(CacheFolder() + "/Cache/Locators/", 0), 0u) << written;
    EXPECT_EQ(vsm::test::readFile(written), text);
}

TEST_F(ProjectCacheFolderTest, ARenderingDeletedByAnotherUserLeavesTheCache) {
    auto* project = Make<CVqsProject>(INTERNAL_CLSID_VESMAR_PROJECT);
    const std::string folder = m_folder.file("newer");
    ::mkdir(folder.c_str(), 0700);
    GetPreferences()->SetString("Project Cache", project->GetObjectId().ToString(), folder);
    CCacheServices::SetCacheRoot(CVsmFileLocator());
    CVqsProject::SetActiveProject(project);
    CVqsAsset* asset = nullptr;
    ASSERT_EQ(project->CreateAsset(&asset), VSM_OK);
    const CVsmFileLocator file(MediaFile("take.wav").c_str());
    ASSERT_EQ(asset->SetSourceMediaFile(kSource, kDecompressed, &file), VSM_OK);
    CVqsRendering* rendering = asset->GetRendering(kSource);
    std::string locatorFile;
    DataLocator locator;
    rendering->CPersistent::GetDataLocatorProperty(PROP_DATA_LOCATOR_DECOMPRESSED, &locator);
    // Works out the locator file's path from the object id, the modification time and the state.
    // This has to happen while the rendering still exists, since the change applied below deletes
    // it.
    locatorFile = CCacheServices::MakeLocatorPath(rendering->GetObjectId(),
                                                  locator.modificationTime, kDecompressed);
    // Without this check the file's absence at the end would prove nothing.
    ASSERT_TRUE(CCacheServices::PathExists(locatorFile));
    // A copy, because the rendering is gone after the change and its pointer must not be used
    // again.
    const CId id = rendering->GetObjectId();
    m_services->ApplyObjectChange(id, asset->GetObjectId(), INTERNAL_CLSID_VESMAR_RENDERING,
                                  VESMAR_OBJ_DLOAD_DELETE, nullptr, false);
    EXPECT_EQ(m_services->FindObject(id), nullptr);
    EXPECT_FALSE(CCacheServices::PathExists(locatorFile));
    EXPECT_TRUE(CCacheServices::PathExists(file.GetPath())) << "the media file stays";
}

TEST_F(ProjectCacheFolderTest, CacheFileNamesOfRenderings) {
    // Owner, creation date and source file name are fixed so that the expected names can be
    // written as constants. Spaces and the characters : < > each become an underscore, so "my
    // take:<1>.wav" turns into "my_take__1_.wav".
    m_asset->CPersistent::SetStringProperty(PROP_OWNER_NAME, "Bob Smith");
    m_asset->CPersistent::SetDateTimeProperty(PROP_CREATION_DATE_TIME,
                                              CalendarFields(2001, 3, 5, 14, 30, 15));
    m_asset->CPersistent::SetStringProperty(PROP_SOURCE_FILE_NAME, "my take:<1>.wav");
    CVqsRendering* standard = nullptr;
    ASSERT_EQ(m_asset->CreateRendering(&standard), VSM_OK);
    standard->SetClass(ASSET_STANDARD_REND_CLASS, false);
    CVqsRendering* source = nullptr;
    ASSERT_EQ(m_asset->CreateRendering(&source), VSM_OK);
    source->SetClass(kSource, false);
    // Both renderings share the asset's name; the standard class adds ".RT", which keeps its file
    // apart from the source's.
    EXPECT_EQ(m_services->MakeCacheFileName(standard->GetObjectId()),
              "Bob_Smith-6619653925199-my_take__1_.wav.RT");
    EXPECT_EQ(m_services->MakeCacheFileName(source->GetObjectId()),
              "Bob_Smith-6619653925199-my_take__1_.wav");
    // An id that belongs to no object gives an empty name.
    EXPECT_EQ(m_services->MakeCacheFileName(CId(1, 2, 3, 4)), "");
}

// A fresh process whose preference database (in the home args[0]) is
// damaged: the host's reload with a cache folder goes on without the store,
// the user is told once that preferences cannot be kept, and once the
// database is whole again the store opens and keeps the folder. Its exit
// status names the first step that went wrong.
VSM_TEST_CHILD(reloadWithDamagedPreferences) {
    // Has to come before anything opens the preferences, so that the store is looked for in the
    // temporary home.
    setenv("VESMAR_HOME", args.at(0).c_str(), 1);
    const std::string database = args.at(0) + "/registry.db";
    writeFile(database, std::string(4096, 'x'));
    ScopedTestLog log;
    const CId project(0x5E, 0, 0, 1);
    const std::string folder = args.at(0) + "/cache";
    {
        // The inner scope ends the services before the messenger is deleted and the preferences
        // are read.
        CVsmServices services;
        services.SetLocalUser("alice", 7);
        services.SetLoggedOn(true);
        services.SetInStudio(true);
        services.SetStudioProjectId(project);
        // Two reloads against the damaged store, so that a warning given each time would show up
        // twice in the log.
        for (int attempt = 0; attempt < 2; ++attempt)
            services.ReloadProject(CVsmFileLocator(folder.c_str()), CVesmarId::NoId());
        const std::string text = log.Text();
        const std::string told = "Preferences cannot be kept";
        const size_t first = text.find(told);
        // Status 2 stands for a warning that is missing or was given more than once.
        if (first == std::string::npos || text.find(told, first + 1) != std::string::npos)
            return 2;
        // With the damaged file out of the way a new database can be made, and the next reload has
        // to try the store again instead of remembering the failure.
        std::remove(database.c_str());
        services.ReloadProject(CVsmFileLocator(folder.c_str()), CVesmarId::NoId());
    }
    IMessenger::Delete();
    CPreferences* preferences = GetPreferences();
    if (!preferences)
        return 3;
    // Status 3 above means the store did not open, 4 that it opened but did not keep the folder.
    return preferences->GetString("Project Cache", project.ToString(), std::string()) == folder ? 0
                                                                                                : 4;
}

TEST(ProjectCacheFolderPreferences, AReloadWithoutAPreferenceStoreGoesOnAndTheStoreIsTriedAgain) {
    TempFolder home;
    // A process of its own is used because the environment and the preference store hold for a
    // whole process. The name must match the child defined above, and the home's path arrives
    // there as args[0].
    auto child = ChildProcess::start("reloadWithDamagedPreferences", {home.path()});
    EXPECT_EQ(child.wait(), 0);
}

// Asset media: source media from files and memory, post flags, pending bits,
// removal with pending renderings, the media date, and download requests.
#include "tests/services/MediaFixture.h"

#include "foundation/InternalClassIds.h"
#include "foundation/StreamOperators.h"
#include "platform/CalendarTime.h"
#include "platform/FileTimes.h"
#include "services/ObjectChange.h"
#include "tests/support/ScopedTimeZone.h"

#include <filesystem>

using namespace vsm::test;

namespace {

constexpr RendClassType kSource = ASSET_SOURCE_REND_CLASS;
constexpr RendClassType kStandard = ASSET_STANDARD_REND_CLASS;
constexpr RendStateType kDecompressed = ASSET_DECOMPRESSED_REND_STATE;

class AssetTest : public MediaTest {
protected:
    // Makes the named file in the test folder, sets it as decompressed Source media and looks the
    // rendering up again. The check does not stop the test, so after a refusal the pointer may
    // still be that of the earlier rendering.
    CVqsRendering* SetSourceFile(const std::string& name) {
        const CVsmFileLocator file(MediaFile(name).c_str());
        EXPECT_EQ(m_asset->SetSourceMediaFile(kSource, kDecompressed, &file), VSM_OK);
        return Rendering(kSource);
    }
    // Meant for classes 1 to 4. For others the query itself fails, so PendingBitsPerClass calls
    // IsRenderingPending directly for 0 and 5.
    bool Pending(RendClassType renderClass) {
        bool pending = false;
        EXPECT_EQ(m_asset->IsRenderingPending(renderClass, &pending), VSM_OK);
        return pending;
    }
};

} // namespace

// Comparing pointers shows that a refused call keeps the very same rendering, not an equal new
// one.
TEST_F(AssetTest, RefusedSourceMediaLeavesTheOldRendering) {
    CVqsRendering* first = SetSourceFile("take.wav");
    ASSERT_NE(first, nullptr);
    // The colon row and the cut path row name files that were never made, yet their errors concern
    // the name, not the missing file. The name is therefore judged before the disk is looked at.
    // The backslash and question mark rows do make their files, so only the name can be at fault.
    const struct {
        const char* what;
        std::string path;
        int32_t result;
    } files[] = {
        {"colon, checked before the file", m_folder.file("ta:ke.wav"),
         VSM_E_BAD_FILE_NAME_CHARACTERS},
        {"backslash", MediaFile("ta\\ke.wav"), VSM_E_BAD_FILE_NAME_CHARACTERS},
        {"question mark", MediaFile("take?.wav"), VSM_E_BAD_FILE_NAME_CHARACTERS},
        {"missing file", m_folder.file("missing.wav"), VSM_E_FILE_NOT_FOUND},
        {"cut path", m_folder.file(std::string(300, 'x')), VSM_E_FILE_NAME},
    };
    for (const auto& c : files) {
        const CVsmFileLocator file(c.path.c_str());
        EXPECT_EQ(m_asset->SetSourceMediaFile(kSource, kDecompressed, &file), c.result) << c.what;
        EXPECT_EQ(Rendering(kSource), first) << c.what;
    }
    EXPECT_EQ(m_asset->SetSourceMediaFile(kSource, kDecompressed, nullptr), VSM_E_NULL_POINTER);
    // Each of these two calls breaks one argument only: a null buffer with a valid length, then a
    // valid buffer with a negative length.
    EXPECT_EQ(m_asset->SetSourceMediaRam(kSource, kDecompressed, nullptr, 3), VSM_E_NULL_POINTER);
    EXPECT_EQ(m_asset->SetSourceMediaRam(kSource, kDecompressed, "abc", -3), VSM_E_ARGUMENT);
    EXPECT_EQ(Rendering(kSource), first);
    EXPECT_EQ(m_asset->GetSourceFileName(), "take.wav");
}

TEST_F(AssetTest, NewSourceMediaReplacesTheRenderingOfItsClass) {
    CVqsRendering* first = SetSourceFile("take.wav");
    CVqsRendering* second = SetSourceFile("take2.wav");
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    // The replaced rendering is flagged, not freed, so the old pointer can still be read here.
    EXPECT_TRUE(first->IsFlaggedDeleted()) << "leaves with the next post";
    int32_t count = 0;
    EXPECT_EQ(m_asset->GetNumberOfRenderings(&count), VSM_OK);
    // The count takes in the flagged rendering, but the walk by id skips it: two are counted,
    // while the walk gives the second one's id and then the end of the list. Do not use the count
    // to bound that walk.
    EXPECT_EQ(count, 2);
    CId id(0, 0, 0, 0);
    EXPECT_EQ(m_asset->GetFirstRenderingId(&id), VSM_OK);
    EXPECT_EQ(id, second->GetObjectId());
    EXPECT_EQ(m_asset->GetNextRenderingId(&id), VSM_S_END_OF_LIST);
    // With a flagged and a live rendering of one class, this lookup returns the flagged one, so it
    // is no way to find the current media.
    EXPECT_EQ(m_asset->FindRenderingIncludingDeleted(kSource), first);
    EXPECT_EQ(m_asset->GetSourceFileName(), "take2.wav");

    // Memory media: not file based, the source name stays.
    ASSERT_EQ(m_asset->SetSourceMediaRam(kSource, kDecompressed, "abcd", 4), VSM_OK);
    // Starts as true so that a call that leaves the value untouched fails the check.
    bool fileBased = true;
    m_asset->GetBoolProperty(PROP_IS_FILE_BASED, &fileBased);
    EXPECT_FALSE(fileBased);
    EXPECT_EQ(Rendering(kSource)->GetClass(), kSource);
    EXPECT_EQ(m_asset->GetSourceFileName(), "take2.wav");
}

TEST_F(AssetTest, PostFlagsReachTheRenderingsOfTheirClasses) {
    SetSourceFile("take.wav");
    CVqsRendering* standard = nullptr;
    ASSERT_EQ(m_asset->CreateRendering(&standard), VSM_OK);
    standard->SetClass(kStandard, true);
    // The lowest bit stands for Source and the next for Standard: 0b0010 posts only Standard,
    // 0b0001 only Source. Setting the word also clears the flag of a rendering whose bit is
    // absent.
    ASSERT_GE(m_asset->SetInt32Property(PROP_POST_FLAGS, 0b0010), 0);
    const auto posted = [](CVqsRendering* rendering) {
        bool post = false;
        rendering->GetBoolProperty(PROP_POST_RENDERING, &post);
        return post;
    };
    EXPECT_TRUE(posted(standard));
    EXPECT_FALSE(posted(Rendering(kSource)));
    ASSERT_GE(m_asset->SetInt32Property(PROP_POST_FLAGS, 0b0001), 0);
    EXPECT_FALSE(posted(standard));
    EXPECT_TRUE(posted(Rendering(kSource)));
    // New source media takes its class's bit.
    SetSourceFile("take2.wav");
    EXPECT_TRUE(posted(Rendering(kSource)));
}

TEST_F(AssetTest, PendingBitsPerClass) {
    SetSourceFile("take.wav");
    for (const RendClassType outside : {0, 5}) {
        bool pending = false;
        EXPECT_EQ(m_asset->IsRenderingPending(outside, &pending), VSM_E_UNKNOWN) << outside;
    }
    EXPECT_EQ(m_asset->MarkRenderingPending(kStandard), VSM_OK);
    EXPECT_TRUE(Pending(kStandard));
    EXPECT_EQ(m_asset->MarkRenderingPending(kStandard), VSM_E_ALREADY_RENDERING);
    // One clear is enough after two marks, because the refused second mark is not counted.
    m_asset->ClearRenderingPending(kStandard);
    EXPECT_FALSE(Pending(kStandard));
    EXPECT_EQ(m_asset->GetPendingWord(), 0u);

    ASSERT_EQ(m_asset->SetSourceMediaRam(kSource, kDecompressed, "abcd", 4), VSM_OK);
    // The bit was cleared above, so this refusal comes from the memory media and not from a
    // request already pending.
    EXPECT_EQ(m_asset->MarkRenderingPending(kStandard), VSM_E_NOT_SUPPORTED);
    EXPECT_FALSE(Pending(kStandard)) << "set only for a request that can be made";
}

TEST_F(AssetTest, RemovalCancelsPendingRenderingsFirst) {
    SetSourceFile("take.wav");
    for (const RendClassType renderClass : {1, 2, 3, 4})
        ASSERT_EQ(m_asset->MarkRenderingPending(renderClass), VSM_OK);
    // The removal stops at the first refused cancel: three classes could be cancelled, but the
    // peer sees one message, the asset is not flagged and class 2 stays pending.
    m_peer->answer(MSG_CANCEL_RENDERING, VSM_E_CANNOT_CANCEL);
    EXPECT_EQ(m_asset->Remove(), VSM_E_CANNOT_CANCEL);
    EXPECT_FALSE(m_asset->IsFlaggedDeleted());
    EXPECT_EQ(m_peer->codes(), std::vector<int32_t>{MSG_CANCEL_RENDERING});
    EXPECT_TRUE(Pending(2));

    m_peer->clear();
    m_peer->answer(MSG_CANCEL_RENDERING, VSM_OK);
    // The id is taken before the removal because the asset is gone afterwards and can only be
    // looked up through the services.
    const CId id = m_asset->GetObjectId();
    EXPECT_EQ(m_asset->Remove(), VSM_OK); // a new asset is destroyed at once
    EXPECT_EQ(m_peer->codes(), (std::vector<int32_t>{MSG_CANCEL_RENDERING, MSG_CANCEL_RENDERING,
                                                     MSG_CANCEL_RENDERING}))
        << "classes 2, 3 and 4; the source class is not examined";
    EXPECT_EQ(m_services->FindObject(id), nullptr);
}

TEST_F(AssetTest, TheMediaDateIsUtcAndBecomesTheDownloadedFilesTime) {
    ScopedTimeZone zone("America/New_York");
    // Both times read 1:30 on a New York clock, on the night it is set back: 5:30 UTC is still
    // daylight time, 6:30 UTC is standard time. Only the daylight flag tells them apart, so
    // dropping it would put one case off by 3600 seconds.
    const struct {
        int utcHour;
        std::time_t calendarTime;
        int localDaylightFlag;
    } cases[] = {{5, 1636263000, 1}, {6, 1636266600, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.utcHour);
        const std::string path = MediaFile("take" + std::to_string(c.utcHour) + ".wav");
        ASSERT_TRUE(vsm::platform::setFileModificationTime(path, c.calendarTime));
        const CVsmFileLocator file(path.c_str());
        ASSERT_EQ(m_asset->SetSourceMediaFile(kSource, kDecompressed, &file), VSM_OK);

        std::tm date{};
        // With false the date comes back in UTC, with true in local time with its daylight flag.
        ASSERT_EQ(m_asset->GetMediaDate(&date, false), VSM_OK);
        EXPECT_EQ(date.tm_hour, c.utcHour);
        ASSERT_EQ(m_asset->GetMediaDate(&date, true), VSM_OK);
        EXPECT_EQ(std::make_tuple(date.tm_mday, date.tm_hour, date.tm_min, date.tm_isdst),
                  std::make_tuple(7, 1, 30, c.localDaylightFlag));

        // The control application writes the requested media; the library
        // dates it with the media date.
        ASSERT_EQ(m_asset->RequestMedia(kSource), VSM_OK);
        // The target path is read after the request, which settles where the media goes.
        const std::string target = Rendering(kSource)->GetDownloadTargetPath();
        ASSERT_FALSE(target.empty());
        // The target may already exist as an empty file made by the request, and a plain copy
        // would then fail. The copy does not keep the source's time, so the time checked below has
        // to come from OnMediaDownloaded.
        std::filesystem::copy_file(path, target, std::filesystem::copy_options::overwrite_existing);
        ASSERT_EQ(m_asset->OnMediaDownloaded(kSource), VSM_OK);
        EXPECT_EQ(vsm::platform::fileStatus(target)->modificationTime, c.calendarTime);
        CVsmFileLocator media;
        ASSERT_EQ(m_asset->GetMedia(kSource, kDecompressed, &media), VSM_OK);
        // After the download the Source media is the target file, no longer the file it was set
        // from.
        EXPECT_EQ(std::string(media.GetPath()), target);
        bool local = false;
        EXPECT_EQ(m_asset->IsMediaLocal(kSource, kDecompressed, &local), VSM_OK);
        EXPECT_TRUE(local);
    }
    EXPECT_EQ(m_asset->OnMediaDownloaded(kStandard), VSM_E_OBJECT_NOT_FOUND);
}

TEST_F(AssetTest, DownloadRequestsCheckTheirPreconditionsInOrder) {
    SetSourceFile("take.wav");
    // The loop undoes nothing between rows, so obstacles pile up and the newest is the one
    // reported: the last row still has the platform flag and the queued deletion, yet answers with
    // the missing cache folder. Moving a row up would change the results of those after it.
    const struct {
        const char* what;
        std::function<void()> arrange;
        RendClassType renderClass;
        int32_t result;
    } cases[] = {
        {"no rendering of the class", [] {}, kStandard, VSM_E_OBJECT_NOT_FOUND},
        {"only on the other platform",
         [&] { m_asset->CPersistent::SetBoolProperty(PROP_MAC_ONLY, true); }, kSource,
         VSM_E_MAC_ONLY_FILE},
        {"the project is being deleted",
         [&] {
             m_services->QueueObjectChange(m_project->GetObjectId(), CId::NoId(),
                                           INTERNAL_CLSID_VESMAR_PROJECT, VESMAR_OBJ_DLOAD_DELETE,
                                           nullptr);
         },
         kSource, VSM_E_PROJECT_SCHEDULED_FOR_DELETION},
        {"no cache root", [] { CCacheServices::SetCacheRoot(CVsmFileLocator()); }, kSource,
         VSM_E_NO_CACHE_FOLDER},
    };
    for (const auto& c : cases) {
        c.arrange();
        EXPECT_EQ(m_asset->RequestMedia(c.renderClass), c.result) << c.what;
    }
    // No refused request may have sent the control application a message.
    EXPECT_TRUE(m_peer->blocks().empty());
}

TEST_F(AssetTest, DownloadsIntoANamedFolderNeedAFolderThatCanHoldTheName) {
    SetSourceFile("take.wav");
    const std::string good = m_folder.file("downloads");
    // This folder is really created, so it can be refused only for the colon in its name.
    const std::string bad = m_folder.file("down:loads");
    ::mkdir(good.c_str(), 0700);
    ::mkdir(bad.c_str(), 0700);
    const struct {
        std::string folder;
        int32_t result;
    } cases[] = {
        {m_folder.file("missing"), VSM_E_BAD_FILE_NAME_CHARACTERS},
        {bad, VSM_E_BAD_FILE_NAME_CHARACTERS},
        {good + "/", VSM_OK},
    };
    for (const auto& c : cases) {
        const CVsmFileLocator folder(c.folder.c_str());
        EXPECT_EQ(m_asset->RequestMediaToLocator(kSource, &folder), c.result) << c.folder;
        // The folder is checked before the rendering is looked up: a bad folder gives its own
        // error, and only the good one gets as far as finding no Standard rendering.
        EXPECT_EQ(m_asset->DecompressMediaToLocator(kStandard, &folder),
                  c.result == VSM_OK ? VSM_E_OBJECT_NOT_FOUND : c.result)
            << c.folder;
    }
    // The folder was given with a trailing slash, and the target path still has just one before
    // the file name.
    EXPECT_EQ(Rendering(kSource)->GetDownloadTargetPath(), good + "/take.wav");
    EXPECT_TRUE(CCacheServices::PathExists(good + "/take.wav")) << "created empty for the download";
    EXPECT_EQ(m_asset->RequestMediaToLocator(kSource, nullptr), VSM_E_NULL_POINTER);
}

TEST_F(AssetTest, LocalMemoryMediaNeedsNoDownload) {
    ASSERT_EQ(m_asset->SetSourceMediaRam(kSource, kDecompressed, "abcd", 4), VSM_OK);
    // The bytes are already in memory, so the request succeeds without a message to the peer.
    EXPECT_EQ(m_asset->RequestMedia(kSource), VSM_OK);
    EXPECT_TRUE(m_peer->blocks().empty());
}

#pragma once

#include "foundation/RenderClasses.h"
#include "foundation/VsmFileLocator.h"
#include "objectmodel/VqsExtendableObject.h"
#include "persistence/DataLocator.h"
#include "persistence/MediaUploadDescriptor.h"

#include <cstdint>
#include <ctime>
#include <deque>
#include <initializer_list>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CVsmMediaFormat;
struct PlugInDescriptor;
struct RenderParameters;

// What a download request names (message 101 carries it to the control
// application): the media of one rendering and where it is to go.
struct MediaDownloadRequest {
    CId assetId;
    CId renderingId;
    CId mediaId;
    RendClassType renderClass = ASSET_UNDEFINED_REND_CLASS;
    std::string targetPath;
    std::string cacheFileName;
};

// An asset's media in one render class, in two states (compressed and
// decompressed). Each state's data locator is kept twice: in the property bag,
// which travels with posts and downloads, and in a locator file of the cache,
// which says what is really on this machine; the operations here keep the two in
// step. Media held in memory lives inside its locator file.
//
// Nearly every media operation needs the project's cache folder (0x88140119
// without). The class, the state, the media id, the formats and the locators
// are read and written with the bag's own access, without guards.
class CVqsRendering : public CVqsExtendableObject {
public:
    ~CVqsRendering() override;

    CId GetClassId() override;
    // After a download: the cached locators that match the downloaded ones are
    // taken over.
    void PostLoad() override;
    // Marks the media for upload with the first post after the owner asked.
    void PreSave() override;
    uint32_t CleanUpAfterBroadcast() override;

    virtual int32_t SetClass(RendClassType renderClass, bool markModified);
    virtual RendClassType GetClass();
    virtual CId GetMediaId();
    virtual int32_t IsMediaLocal(RendStateType state, bool* out);
    virtual int32_t SetMediaRam(RendStateType state, const void* data, int32_t size,
                                bool markModified);
    // The file must be a readable regular file (0x88140111, nothing changed)
    // under 2 GiB (0x88140115).
    virtual int32_t SetMediaFile(RendStateType state, const CVsmFileLocator* file,
                                 bool markModified);
    // The downloaded media has arrived at the download target.
    virtual int32_t UpdateLocator(RendStateType state);
    virtual int32_t GetMedia(RendStateType state, CVsmFileLocator* out);
    // The bytes of memory media, in a block of VsmAllocate the caller frees;
    // *ioSize must be the media's size (else it becomes that, 0x8814010F).
    virtual int32_t GetMediaCopy(RendStateType state, void** data, int32_t* ioSize);
    virtual int32_t GetMediaSize(RendStateType state, int32_t* out);
    // The decompressed media's modification time, UTC or local.
    virtual int32_t GetMediaDate(struct tm* out, bool local);
    virtual int32_t SetMediaFormat(RendStateType state, const CVsmMediaFormat* format,
                                   bool markModified);
    virtual int32_t GetMediaFormat(RendStateType state, CVsmMediaFormat* out, int32_t* ioLength);
    virtual int32_t GetMediaFormatCopy(RendStateType state, CVsmMediaFormat** out,
                                       int32_t* ioLength);
    // Asks the control application for the media (message 101, not awaited).
    virtual int32_t RequestDownload(const MediaDownloadRequest& request);
    // Removes the state's media file, its locator file and locator.
    virtual int32_t DeleteLocalMedia(RendStateType state);
    // Forgets the state's locator file and locator; the media file stays.
    virtual int32_t DeleteCacheFile(RendStateType state);
    virtual int32_t HasCompressedMedia(bool* out);
    virtual int32_t HasDecompressedMedia(bool* out);
    virtual int32_t SetRenderParams(const RenderParameters* params, bool markModified);
    // *out receives a new block (the caller releases it); left alone when there
    // is none.
    virtual int32_t GetRenderParams(RenderParameters** out);
    virtual int32_t SetPlugInDesc(const PlugInDescriptor& desc, bool markModified);
    virtual int32_t GetPlugInDesc(PlugInDescriptor* out);
    // The file a post uploads: the media file, or the locator file that holds
    // memory media.
    virtual int32_t GetMediaFilePath(std::string* out);
    // The locator file this rendering looks for its memory media in first
    // (IsMediaLocal): its posted state's, keyed by its own id and that state's
    // locator time. Media another user sent for it goes there and nowhere
    // else. Empty without a cache root, or without a locator time of its own
    // or its asset's.
    std::string GetReceivedMediaPath();
    // The state of that locator file: the decompressed one for the source
    // class, else the compressed one.
    RendStateType GetReceivedMediaState();
    // Whether memory media another user sent (the text of its locator file) is
    // this rendering's media of the state as the rendering's record gives it:
    // memory media of the recorded size and time. 0; 0x8814010A when shorter
    // or 0x8814010B when longer than recorded; 0x8814010F for a record of
    // another medium (a file, which is downloaded, never sent inline) or
    // another time; 0x8804B004 for text that is no memory media.
    int32_t CheckMemoryMediaFromOthers(std::istream& text, RendStateType state);

    RendClassType GetRendClass() { return GetClass(); }
    // Compares the locators with the cache's locator files and takes over those
    // that describe the same media.
    void SetUpDataLocators();
    // Null without a project folder.
    std::unique_ptr<MediaDownloadRequest> CreateDownloadRequest(const CId& assetId,
                                                                const CVsmFileLocator* target);
    bool IsMediaPostDue() const { return m_mediaPostDue; }
    // Null without a project folder or when a part is missing.
    std::unique_ptr<CMediaUploadDescriptor> CreateUploadDescriptor();

    // Set once the host has been told that the rendering's media is available,
    // so it is told only once.
    bool IsMediaAnnounced() const { return m_mediaAnnounced; }
    void SetMediaAnnounced() { m_mediaAnnounced = true; }
    // The target of the latest download request still unanswered; empty when
    // none waits.
    std::string GetDownloadTargetPath() const;
    // The targets of the download requests still unanswered, oldest first.
    std::vector<std::string> GetDownloadTargets() const;
    // An answer takes the target of the request it answers, which is no longer
    // waited for; empty when none waits. The control application answers a
    // rendering's requests in no fixed order, and an answer names only the
    // asset and the class: the media that arrived is in its own request's
    // target, so a download takes the oldest target that holds something
    // (none when none does), a failure the oldest that holds nothing (the
    // oldest when every one holds something). For empty media, a target that
    // is there holds it.
    std::string TakeArrivedDownloadTarget(bool emptyMedia = false);
    std::string TakeFailedDownloadTarget();
    // How many download requests still wait for their answer.
    size_t CountDownloadTargets() const;
    // Its download requests wait no more: their answers are for a rendering
    // the user removed, and never taken.
    void ForgetDownloadTargets();

protected:
    void OnFlaggedDeleted() override { ForgetDownloadTargets(); }

private:
    // 0 when the project has a cache folder, else 0x88140119.
    int32_t CheckFolder();
    // The deleted check as the media operations make it.
    int32_t CheckLive();
    enum Liveness { kLiveOnly, kDeletedToo };
    // What a media operation checks first, in this order: the project's cache
    // folder, the deleted check (kLiveOnly), then that each pointer the caller
    // must pass is there (0x8414010D).
    int32_t CheckMediaCall(Liveness liveness, std::initializer_list<const void*> required = {});
    // Whether the state's locator file is in the cache.
    int32_t HasMediaOfState(RendStateType state, bool* out);
    // The state's locator; without one, an empty locator stamped now.
    DataLocator GetLocator(RendStateType state, bool* present = nullptr);
    void SetLocator(RendStateType state, const DataLocator& locator);
    // An empty file locator stamped with the given time.
    static DataLocator EmptyLocator(const struct tm& time);
    // The asset's media date in UTC, or now when it has none.
    struct tm AssetMediaDate();
    int32_t GetMediaState();
    // SetMediaFile, for media a download brought (which keeps the time its
    // locator came with) or not.
    int32_t SetMediaFileAs(RendStateType state, const CVsmFileLocator* file, bool markModified,
                           bool downloaded);
    // Whether the path lies where the cache puts the downloads of this
    // rendering's class and the state, rather than in a folder the caller
    // named: only a download there is the cache's own copy.
    bool IsCacheDownloadTarget(const std::string& path, RendStateType state);
    // After a download of the state was taken: removes the copy it replaced
    // (earlier) when that was the cache's own copy of an earlier download of
    // this rendering's state, so that repeated downloads keep one copy. The
    // copy stays while a compression or decompression of the asset runs.
    void RemoveSupersededDownload(const std::string& earlier, const std::string& taken,
                                  RendStateType state);
    // Takes downloaded memory media of the state that arrived at a path into
    // the rendering's locator file of the current cache.
    int32_t TakeDownloadedMemoryMedia(const std::string& arrived, const std::string& current,
                                      RendStateType state);

    bool m_mediaAnnounced = false;
    std::string TakeDownloadTarget(bool arrived, bool emptyMedia);

    // The targets of the download requests sent, or on their way, and not yet
    // answered, oldest first: each request keeps its own. Handle calls on any
    // thread add and withdraw them while the services' thread takes them, so
    // they are read and written under their lock only, never held across a
    // send.
    struct DownloadTarget {
        uint64_t request;
        std::string path;
    };
    mutable std::mutex m_targetsLock;
    std::deque<DownloadTarget> m_downloadTargets;
    uint64_t m_lastDownload = 0;
    bool m_mediaPostDue = false;
};

#pragma once

#include "foundation/RenderClasses.h"
#include "foundation/VsmFileLocator.h"
#include "objectmodel/VqsExtendableObject.h"

#include <cstdint>
#include <ctime>
#include <functional>
#include <initializer_list>
#include <map>
#include <mutex>
#include <string>

class CPersistentMemoryBuffer;
class CVqsRendering;
class CVsmMediaFormat;

// A piece of media of a project and its renderings, at most one live rendering
// per render class. It answers the host's media questions per class and state,
// sets the source media, and asks the control application for downloads (101),
// compressions (200), decompressions (201) and cancellations (202).
//
// A pending bit per class (bit class - 1) is set while a compression or
// decompression the control application accepted has not finished; a second
// request for the class is refused meanwhile. The outcome commands clear it.
class CVqsAsset : public CVqsExtendableObject {
public:
    CVqsAsset();
    ~CVqsAsset() override;

    CId GetClassId() override;
    // Cancels the pending renderings of classes 2 to 4 first; a refused
    // cancellation leaves the asset in place.
    int32_t Remove() override;
    int32_t PrepareRemoval() override;
    CVqsAsset* AsAsset() override { return this; }
    void ProjectFolderChanged() override { SetUpRenderingLocators(); }

    // Copies the post flags' bit of each class to that class's rendering.
    virtual int32_t ApplyPostFlags();
    virtual int32_t CreateRendering(CVqsRendering** out);
    virtual int32_t GetFirstRenderingId(CId* out);
    virtual int32_t GetNextRenderingId(CId* out);
    virtual int32_t GetNumberOfRenderings(int32_t* out);
    virtual int32_t IsMediaLocal(RendClassType renderClass, RendStateType state, bool* out);
    virtual int32_t SetSourceMediaRam(RendClassType renderClass, RendStateType state,
                                      const void* data, int32_t size);
    virtual int32_t SetSourceMediaFile(RendClassType renderClass, RendStateType state,
                                       const CVsmFileLocator* file);
    virtual int32_t GetMedia(RendClassType renderClass, RendStateType state, CVsmFileLocator* out);
    virtual int32_t GetMediaCopy(RendClassType renderClass, RendStateType state, void** data,
                                 int32_t* ioSize);
    virtual int32_t GetMediaSize(RendClassType renderClass, RendStateType state, int32_t* out);
    // The source media's date, in UTC or local time.
    virtual int32_t GetMediaDate(struct tm* out, bool local);
    virtual int32_t SetMediaFormat(RendClassType renderClass, RendStateType state,
                                   const CVsmMediaFormat* format);
    virtual int32_t GetMediaFormat(RendClassType renderClass, RendStateType state,
                                   CVsmMediaFormat* out, int32_t* ioLength);
    virtual int32_t GetMediaFormatCopy(RendClassType renderClass, RendStateType state,
                                       CVsmMediaFormat** out, int32_t* ioLength);
    // Downloads the class's media into the cache, or into a folder.
    virtual int32_t RequestMedia(RendClassType renderClass);
    // RequestMedia, but memory media already here is only marked in
    // *alreadyHere for the caller to report once it holds no object: the
    // report runs the command queue, whose host callbacks may wait for
    // another thread's handle call.
    int32_t RequestMediaUnreported(RendClassType renderClass, bool* alreadyHere);
    virtual int32_t RequestMediaToLocator(RendClassType renderClass, const CVsmFileLocator* folder);
    // The control application has written the downloaded media.
    virtual int32_t OnMediaDownloaded(RendClassType renderClass);
    virtual int32_t CompressMedia(RendClassType renderClass);
    virtual int32_t DecompressMediaToLocator(RendClassType renderClass,
                                             const CVsmFileLocator* folder);
    virtual int32_t DecompressMedia(RendClassType renderClass);
    virtual int32_t DeleteLocalMedia(RendClassType renderClass, RendStateType state);
    virtual int32_t HasRendering(RendClassType renderClass, bool* out);
    virtual int32_t RemoveRendering(RendClassType renderClass);
    virtual int32_t HasCompressedMedia(RendClassType renderClass, bool* out);
    virtual int32_t HasDecompressedMedia(RendClassType renderClass, bool* out);
    virtual int32_t IsRenderingPending(RendClassType renderClass, bool* out);
    // Kept free for a later use; does nothing.
    virtual int32_t Reserved(int32_t value);
    // Called when a rendering's media file was set from outside (a download or
    // a finished decompression); does nothing here.
    virtual int32_t OnMediaFileSet(const CVsmFileLocator& file);

    // The live rendering of the class, or null.
    CVqsRendering* GetRendering(RendClassType renderClass);
    CVqsRendering* FindRenderingIncludingDeleted(RendClassType renderClass);
    std::string GetSourceFileName();
    // Sets the class's pending bit for a compression or decompression:
    // 0x88140124 while one is pending, 0x88140115 for media held in memory
    // (the bit stays clear then). The check and the mark are one step, so
    // that of two threads asking at once one is refused. *request, when
    // given, numbers this request for the calls below.
    int32_t MarkRenderingPending(RendClassType renderClass, uint64_t* request = nullptr);
    // The request's target: the file inside the folder (the cache root or a
    // folder the host named) that its outcome must name. Kept only while the
    // class's pending request is that one.
    void SetRenderingTarget(RendClassType renderClass, uint64_t request, const std::string& folder,
                            const std::string& path);
    // A request that did not go out undoes its own mark only: a later
    // request's mark of the class stays.
    void WithdrawRenderingRequest(RendClassType renderClass, uint64_t request);
    // The class's rendering is over (its outcome came, or it was cancelled).
    void ClearRenderingPending(RendClassType renderClass);
    // An outcome of the class's rendering came (a failure names only the
    // asset and the class): it settles a request the control application
    // stopped for a cancellation first, whose outcome is owed (they come in
    // the order the requests went), and else the pending one.
    void RenderingEnded(RendClassType renderClass);
    // The control application that stopped requests for cancellations is
    // gone: none of the outcomes they were owed will come.
    void ForgetOwedOutcomes();
    // The resolved path of the file the class's pending request writes, when
    // the path names it (else empty): its outcome is judged by the target the
    // request made, wherever the cache has moved since.
    std::string RenderingTarget(RendClassType renderClass, const std::string& path) const;
    // The resolved path of the file the class's pending request writes (empty
    // when none was recorded).
    std::string PendingRenderingTarget(RendClassType renderClass) const;
    // Asks the control application to stop the class's rendering (202).
    int32_t CancelRendering(RendClassType renderClass);
    void SetUpRenderingLocators();
    // The same with the flags given (the post flags' set callback has them).
    int32_t ApplyPostFlags(RendPostFlagsType flags);
    // Gives the file the source media's date as its modification time (its
    // access time stays): 0; the date's failure when there is none (nothing
    // changed); 0x84140103 when the time cannot be set.
    int32_t SetFileToMediaDate(const std::string& path);
    static bool IsValidFileName(const std::string& path);

    uint32_t GetPendingWord() const;
    // Keeps the rendering walk valid when a rendering is destroyed.
    void SkipDestroyedRendering(CVqsObject* rendering);

protected:
    // A removed asset's requests wait no more: their answers are for an
    // asset the user removed, and never taken.
    void OnFlaggedDeleted() override;

private:
    int32_t CheckFolder();
    // What every query of the asset's media checks first: the asset lives,
    // and every out-pointer is there.
    int32_t CheckQuery(std::initializer_list<const void*> outs);
    int32_t HasMediaOfState(RendClassType renderClass, RendStateType state, bool* out);
    // The folder check, then: a request needs a cache root to name its target.
    int32_t CheckRequestFolder();
    bool IsFileBased();
    RendPostFlagsType GetPostFlags();
    // The post flags' bit of the class, copied to the rendering.
    void CopyPostFlag(CVqsRendering& rendering, RendClassType renderClass, RendPostFlagsType flags);
    // Puts a fresh rendering of the class, holding what setMedia gives it, in
    // place of the class's rendering; the caller has checked all that can
    // refuse the media.
    int32_t ReplaceRendering(RendClassType renderClass, bool fileBased,
                             const std::function<int32_t(CVqsRendering&)>& setMedia);
    // Steps 2 to 4 of a download request: the project is not going away, the
    // asset lives, its media is not only on the other platform.
    int32_t CheckDownloadable();
    // Sends the download with a target makeTarget names.
    int32_t Download(RendClassType renderClass, const std::function<CVsmFileLocator()>& makeTarget);
    // Sends the request (200 or 201) awaited: the control application's
    // answer, 0x88040137 when nobody answered. The target goes again unless
    // the request was accepted.
    int32_t SendRenderRequest(int32_t code, const CVsmFileLocator& target,
                              const CPersistentMemoryBuffer& payload);
    // The empty file of a request's target, under a name no other file holds: 0, 0x88140113 for a
    // cut path, else 0x84140103.
    static int32_t ClaimTarget(const std::function<CVsmFileLocator()>& makeName,
                               CVsmFileLocator& target);
    // A decompression after the folder checks, with that much free space,
    // into a target makeTarget names inside the folder.
    int32_t Decompress(RendClassType renderClass, uint64_t freeSpace, const std::string& folder,
                       const std::function<CVsmFileLocator()>& makeTarget);

    CChildWalk m_renderingWalk;
    // The compression or decompression of a class that went out, or is on its
    // way: which request set the mark, and the file it asked for inside which
    // folder.
    struct RenderingRequest {
        uint64_t number = 0;
        std::string folder;
        std::string path;
    };
    // Handle calls on any thread mark, target and withdraw requests while the
    // services' thread settles them: the pending word and the requests are
    // read and written under this lock only, and it is never held across a
    // send or a call into another object.
    mutable std::mutex m_requestsLock;
    // Sets the pending word, counting the requests it starts and ends; under
    // the lock.
    void SetPending(uint32_t pending);
    uint32_t m_pending = 0;
    uint64_t m_lastRequest = 0;
    std::map<RendClassType, RenderingRequest> m_requests;
    // Per class, the requests the control application stopped for a
    // cancellation whose outcome has not come yet: it answers each with one,
    // which must not settle a request made after the cancellation.
    std::map<RendClassType, int> m_cancelledOutcomesOwed;
};

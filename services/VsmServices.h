#pragma once

#include "channel/IMessenger.h"
#include "channel/MsgHandler.h"
#include "commands/CmdServices.h"
#include "foundation/Id.h"
#include "foundation/RenderClasses.h"
#include "foundation/VesmarId.h"
#include "foundation/VsmFileLocator.h"
#include "foundation/VsmLocation.h"
#include "objectmodel/ObjectRegistry.h"
#include "objectmodel/ServicesErrorId.h"
#include "persistence/DataNotificationRecord.h"
#include "persistence/SpoolObject.h"
#include "services/IVsmServices.h"
#include "services/ObjectChange.h"
#include "services/ProjectLoadUndo.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

class CPersistentMemoryBuffer;
class CPostSpool;
class CVqsAsset;
class CVqsObject;
class CVqsProject;
class CVqsRendering;
class CVsmServicesCmd;
class CVsmServicesImp;
class CVsmSessionInfo;
class IEventQueueHandler;
class IVsmDataNotifications;
class IVsmDataNotifications2;
class IVsmNotifications;
class IVsmNotifications2;
class IVsmNotifications3;
class IVsmNotifications4;
struct CVsmMsg;

// Object id to the user number of the user who holds the object.
using OwnershipTable = std::map<CId, int32_t>;

// The services facade: one per process, made by CreateVsmServices and destroyed
// by DeleteVsmServices. It implements every interface version the host uses,
// receives the control application's messages as handler 4, and holds the
// library's session state: log-on and studio state, the local user, the host's
// identification, the object registry and the queues of commands and changes.
// Everything runs on the host's thread that made it; what a handle's call on
// another thread reaches is handed to that thread, or says how it is guarded
// (its own small lock, an atomic, or the registry's sections).
//
// Host operations never return failures: they throw the exception class the
// code selects, with SERVICES_ERROR_ID as object id. Internal operations, which
// the commands call, only log their failures.
class VSM_EXPORT CVsmServices : public IVsmServices,
                                public IVsmServices2,
                                public IVsmServices3,
                                public IVsmServices4,
                                public IVsmServices5,
                                public IVsmServicesKova1,
                                public IYoMamasServices,
                                public CMsgHandler,
                                public ICmdServices {
public:
    CVsmServices();
    ~CVsmServices() override;

    // The process-wide facade; null before it is made and after it is gone.
    static CVsmServices* GetInstance();

    // Logs and keeps the host's product id and the composed version text.
    int32_t SetProductInfo(const CVesmarId& vendorProductId, const std::string& versionText);
    // Checks the host's interface version against the library's, finds the
    // control application's executable (from the preferences, else the
    // host's file chooser) and starts it with the library's window and the
    // host's identification. Throws 0x84140113 for incompatible versions and
    // 0x84140110 when no executable was chosen or it could not be started.
    void Initialize(const CVesmarId& vendorProductId, const char* versionText,
                    const char* sdkVersion);

    // IVsmServices
    void RegisterCustomDataType(const CVesmarId& dataType) override;
    bool LaunchVesmarControl() override;
    CVesmarId CreateProject() override;
    CVesmarId GetLocalProjectId() override;
    CVesmarId GetStudioProjectId() override;
    IVsmObject* CreateVsmInterface(const CVesmarId& id) override;
    IVsmProject* CreateProjectInterface(const CVesmarId& id) override;
    IVsmAsset* CreateAssetInterface(const CVesmarId& id) override;
    IVsmClip* CreateClipInterface(const CVesmarId& id) override;
    IVsmClipEvent* CreateClipEventInterface(const CVesmarId& id) override;
    IVsmTrack* CreateTrackInterface(const CVesmarId& id) override;
    IVsmArrangement* CreateArrangementInterface(const CVesmarId& id) override;
    IVsmCustomObject* CreateCustomObjectInterface(const CVesmarId& id) override;
    void SetNotificationWindow(uint32_t window, uint32_t message) override;
    int32_t GetNumberOfDataNotifications() override;
    int32_t ProcessNextDataNotification() override;
    bool IsLoggedOn() override;
    bool InStudio() override;
    bool IsPosting() override;
    bool IsServiceAvailable() override;
    int32_t GetStudioPermissions() override;
    CVsmLocation GetCurrentLocation() override;
    void ReloadProject() override;
    void Pause(bool pause) override;
    void Post() override;
    void CancelPost() override;
    void EnablePostReceive() override;
    void DisablePostReceive() override;
    CVesmarId GetUserId() override;
    char* GetUserNameCopy() override;
    CVsmUserInfo GetUserInfo(const CVesmarId& userId) override;
    void RemoveLocalUserDataEntry(const CVesmarId& id) override;
    char* GetSdkVersionCopy() override;
    bool IsParent(const CVesmarId& objectId, const CVesmarId& parentId) override;

    // The facade's own operations; they continue the first interface's table.
    virtual bool IsPaused();
    void SetLastErrorText(const std::string& text) override;
    int32_t CleanUpAfterLogOff(bool userAsked) override;
    // out = FindLiveObject(id); 0, or 0x88140101 when nothing live has the id.
    virtual int32_t GetLiveObject(const CId& id, CVqsObject** out);
    CVesmarId GetVendorProductId() override;
    std::string GetVersionString() override;
    int32_t CleanUpAfterLeaveStudio() override;
    // In a studio with post receiving on.
    bool IsReceivingPosts() override;
    void SetStudioProjectId(const CId& projectId) override;
    bool EnterSession(CVsmSessionInfo* info, const CId& projectId) override;
    int32_t OnMediaDownloaded(const CId& assetId, RendClassType renderClass) override;
    void ExpectObjects(int32_t count) override;
    // Applies one downloaded change: creates and updates at once, deletions
    // queued until the host has been told. data is not taken over.
    bool ApplyObjectChange(const CId& objectId, const CId& parentId, const CId& classId,
                           ObjectDownloadType kind, CPersistentMemoryBuffer* data,
                           bool wholeProject) override;
    void BeginProjectLoad() override;
    void EndProjectLoad(bool whole) override;
    // Carries out the oldest queued change.
    virtual void ApplyNextObjectChange();
    // After a post: every create-posted object becomes new again.
    void RevertCreatePosted() override;
    virtual void NotifyLocator3(const CVsmFileLocator& locator);
    void SetLocalUser(const std::string& name, int32_t userNumber) override;
    // Adds an entry for the object under its id; always true.
    bool RegisterObject(CVqsObject* object) override;
    // Removes the object's own entry under the id (an object that is already
    // gone from the id leaves it alone); the id's ownership entry goes with the
    // id's last entry. Always true.
    bool UnregisterObject(CId id, CVqsObject* object) override;
    // The object registered under the id, the live one when there are several,
    // deleted objects included; FindLiveObject leaves out deleted objects.
    CVqsObject* FindLiveObject(CId id) override;
    CVqsObject* FindObject(CId id) override;
    // Destroys every registered object; 0.
    virtual int32_t DeleteAllObjects();
    // Destroys every child of the object.
    void DeleteChildren(CVqsObject* object) override;
    // Writes the active project's local changes into the spool: 0, or the
    // failure of the first record that could not be written whole.
    virtual int32_t CreatePostSpool(CPostSpool* spool);
    // Settles the posted objects after a successful post and takes the spool
    // over (its files go with it).
    void CleanUpAfterPost(CPostSpool* spool) override;
    virtual void SetActiveProject(const CId& id);
    // Creates an object from its stream, or merges the stream into the live
    // object of that id.
    virtual void LoadObject(const CId& objectId, const CId& parentId,
                            CPersistentMemoryBuffer* data);
    virtual bool ObjectExists(const CId& id);
    // Filters and completes the record and stages it for the host.
    void QueueDataNotification(const CDataNotificationRecord& record) override;
    // Queues a change; false when refused (a project's second deletion).
    virtual bool QueueObjectChange(const CId& objectId, const CId& parentId, const CId& classId,
                                   ObjectDownloadType kind, const CPersistentMemoryBuffer* data);
    // Some queued change concerns a project (it is about to be deleted).
    // Handle calls on any thread ask: it reads a count, never the queue.
    bool HasQueuedProjectChange() override;
    std::string MakeCacheFileName(const CId& renderingId) override;
    // Queues the media-downloaded command for media that is here already: at
    // once on the services' thread; from another thread (a handle's call) it
    // is posted to the services' thread, whose queue and host callbacks those
    // are.
    void QueueMediaDownloaded(const CId& assetId, RendClassType renderClass) override;

    // IVsmServices2
    void SetProjectUpdatesMode() override;
    void SetPauseNotificationsMode() override;

    // IVsmServices3
    void ReloadProject(CVsmFileLocator projectFolder, CVesmarId projectId) override;
    int32_t CancelAllRequests() override;

    // IVsmServices4
    void UseStandardObjects() override;
    void UseSessionRequests() override;
    void LoadSession(int32_t sessionNumber) override;
    void RequestLoadSession4(int32_t folderId, int32_t itemId, int32_t sampleRate, int32_t bitDepth,
                             const char* caption) override;
    void RequestLoadSession3(int32_t sampleRate, int32_t bitDepth, const char* caption) override;
    void RequestLoadSession2(int32_t folderId, int32_t itemId, const char* caption) override;
    void RequestLoadSession(const char* caption) override;
    void RequestCreateSession(IVsmSessionInfo* info, const char* caption) override;
    void RequestEditPermissions(const char* caption) override;
    void EditSessionPermissions(int32_t sessionId) override;
    void EditProjectPermissions(int32_t projectId) override;
    // The services' thread's own: only it changes the session.
    IVsmSessionInfo* GetCurrentSessionInfo() override;
    int32_t GetCurrentSessionNumber() override;
    void RequestVesmarPrefs() override;
    void SetCacheFolder(const CVsmFileLocator& folder) override;

    // IVsmServices5
    void Reserved(int32_t value) override;
    void SetOwnership(int32_t count, const CVesmarId* objectIds,
                      const CVesmarId& newOwner) override;
    void RequestOwnership(int32_t count, const CVesmarId* objectIds) override;
    char* GetLastErrorTextCopy() override;

    // IVsmServicesKova1
    bool IsKovaStudioCenter() override;

    // IYoMamasServices
    void SendYoMamasRequest(const char* sessionName, int32_t parentSessionId, int32_t sampleRate,
                            int32_t bitDepth) override;
    void ForceQuit() override;

    // The host's interfaces; each may be null. The services never own them.
    void SetNotifications(IVsmNotifications* notifications) { m_notifications = notifications; }
    void SetNotifications2(IVsmNotifications2* notifications) { m_notifications2 = notifications; }
    void SetNotifications3(IVsmNotifications3* notifications) { m_notifications3 = notifications; }
    void SetNotifications4(IVsmNotifications4* notifications) { m_notifications4 = notifications; }
    void SetDataNotifications(IVsmDataNotifications* notifications) {
        m_dataNotifications = notifications;
    }
    void SetDataNotifications2(IVsmDataNotifications2* notifications) {
        m_dataNotifications2 = notifications;
    }
    IVsmNotifications* GetNotifications() const override { return m_notifications; }
    IVsmNotifications2* GetNotifications2() const override { return m_notifications2; }
    IVsmNotifications3* GetNotifications3() const override { return m_notifications3; }
    IVsmNotifications4* GetNotifications4() const override { return m_notifications4; }
    IVsmDataNotifications* GetDataNotifications() const override { return m_dataNotifications; }
    IVsmDataNotifications2* GetDataNotifications2() const override { return m_dataNotifications2; }

    // Session state as the commands report it.
    // The control application answered the logon the host launched it for,
    // either way.
    void SetLoggedOn(bool loggedOn) override {
        m_loggedOn = loggedOn;
        m_logonAwaited = false;
    }
    void EndSessionLoadRequest() override { m_sessionLoadAwaited = false; }
    void SetInStudio(bool inStudio) override { m_inStudio = inStudio; }
    void SetPostReceiveEnabled(bool enabled) { m_postReceiveEnabled = enabled; }
    void SetPosting(bool posting) override { m_posting = posting; }
    void SetPaused(bool paused) { m_paused = paused; }
    void SetKovaStudioCenter(bool kova) override { m_kovaStudioCenter = kova; }
    // Takes the session information over; an earlier one is destroyed.
    void SetSessionInfo(IVsmSessionInfo* info) override;
    // Destroys the session information, if any, and forgets it.
    void ClearSessionInfo() override;
    // Tells the control application whether a critical operation runs (306)
    // and returns its answer.
    int32_t SetCriticalOperation(bool critical);

    // Command reception: the receiver of codes 400 to 404 and 406 to 423, the
    // command queue and its pump, and the receiver of code 424.
    void OnMsg(CVsmMsg* block);
    CVsmServices* QueueCommand(CVsmServicesCmd* command);
    CVsmServices* ExecuteQueuedCommands();
    void OnDeleteCurrentProjectMsg(CVsmMsg* block);
    // The messenger lost the control application: queued behind what it sent
    // before, every request it held ends failed with the reason, and the
    // library leaves the session and logs off, telling the host.
    void OnControlApplicationLost(PeerLoss loss);
    // `registration`: which registration with the messenger the lost program
    // made; one made before the latest launch is no answer to that launch's
    // logon, which stays awaited.
    void EndWorkOfLostControlApplication(PeerLoss loss, uint64_t registration = UINT64_MAX);
    // The control application the host launched last ended: queued behind
    // what came before, the logon the host waits for fails with the reason
    // when no control application registered in its place.
    void OnLaunchedControlApplicationEnded();
    void EndLaunchOfEndedControlApplication();
    // A post, a media download or a rendering waits for the control
    // application.
    bool HoldsControlApplicationWork();

    // Object changes.
    // The last step of QueueDataNotification: completes media records and hands
    // the record to the host's queue while receiving posts (a project's
    // deletion always).
    void StageDataNotification(const CDataNotificationRecord& record);
    // Completes a media-available record: 0 to keep it, 0x84140103 to drop it.
    int32_t FillMediaRecord(CDataNotificationRecord& record);
    // Queues the deletion of the active project and tells the host at once.
    void DropCurrentProject();
    // The id of the project loaded here that stays (active, not deleted, no
    // removal of it queued); the null id when there is none.
    CId KeptProjectId();
    // Carries out, or drops, the queued change of one object on its own; false
    // when none is queued for it.
    bool ApplyQueuedObjectChange(const CId& objectId) override;
    // The oldest queued change whose deletion notice no longer waits for the
    // host (one that was dropped); nothing when every one still waits.
    void ApplyNextUnannouncedObjectChange() override;
    bool DiscardQueuedObjectChange(const CId& objectId);
    bool HasQueuedObjectChange(const CId& objectId) const;
    // Read-only view of the registry, in id order.
    const CObjectRegistry& GetObjectRegistry() const { return m_objectRegistry; }

    // Received media: records whose media arrived inside a download, kept
    // until the cache needs them. The queue takes over each record's media.
    // Queued on the services' thread, written by whichever thread asks about
    // local media (a handle's call may), so it takes a lock of its own; no
    // host callback runs under it.
    int32_t QueueReceivedMedia(const CSpoolObject& record) override;
    // True once every record queued so far is written or refused.
    bool HasNoReceivedMedia() const override { return m_receivedMediaWaiting.load() == 0; }
    void WriteReceivedMedia() override;
    // The same into the given folder: each medium under the last component of
    // its name, never over a file that exists; a name that is empty, "." or
    // ".." is refused and its medium dropped. A write under way on another
    // thread is waited for, so the folder holds everything queued before.
    void WriteReceivedMediaTo(const std::string& folder);

    // Posting: the pair of spool files named in the post message, kept until
    // the post-complete command names it back.
    bool IsPostedSpoolPair(const std::string& changeSpoolPath,
                           const std::string& mediaSpoolPath) const override;
    void ForgetPostedSpools() override;
    // The object a 'C' or 'U' record of a post names: the live one, else one
    // removed since the post was built.
    CVqsObject* FindPostedObject(const CId& id);
    const std::string& GetPostedChangeSpool() const { return m_postedChangeSpool; }
    const std::string& GetPostedMediaSpool() const { return m_postedMediaSpool; }
    // The active project while receiving posts, unless it is flagged deleted.
    CVqsProject* GetPostableProject();
    // Whether a changed object may be posted: the local user holds it (or it is
    // the project, flagged deleted, and the user may delete it).
    bool VerifyOkToBroadcast(CVqsObject* object);

    // Users and ownership.
    void AddStudioUser(int32_t userNumber, const std::string& name) override;
    void DropStudioUser(int32_t userNumber) override;
    // The local name for the local number, else the studio table's, else "".
    std::string GetStudioUserName(int32_t userNumber) override;
    // For the services' thread, the only one that changes the users: it reads
    // them without the lock.
    StudioUserMap& GetStudioUsers() override { return m_studioUsers; }
    // The studio name of the id's user number, else the owner name of the first
    // registered object the user created.
    std::optional<std::string> FindUserName(const CVesmarId& userId);
    void SetObjectOwner(int32_t userNumber, const CId& objectId) override;
    // 0 when nobody holds the object.
    int32_t GetObjectOwner(const CId& objectId) override;
    // Removes every entry held by the user and returns the ids, rewound (the
    // caller owns the store).
    CPersistentMemoryBuffer* TakeObjectsOwnedBy(int32_t userNumber, int32_t& count) override;

private:
    // The rendering whose media the record announces, or null.
    CVqsRendering* AnnouncedRendering(const CDataNotificationRecord& record);
    // Stages the record in the host's queue; a rendering's media only when
    // the host was not told of it yet, which it is from now on.
    void HandToHost(IEventQueueHandler& handler, const CDataNotificationRecord& record);
    // Throws 0x88140103 unless logged on.
    void RequireLoggedOn(const char* context);
    // Throws 0x88040102 while a post is in progress.
    void RequireNoPost(const char* context);
    // The checks and the block of the four load-session requests, and of the
    // two permission requests.
    void SendLoadSessionRequest(int32_t folderId, int32_t itemId, int32_t sampleRate,
                                int32_t bitDepth, const char* caption, const char* context);
    void SendEditPermissions(int32_t id, int32_t kind, const char* context);
    void SendCreateSessionRequest(IVsmSessionInfo* info, const char* caption, const char* context);
    // The steps of Post, memory refused on the way left to Post.
    void PostChanges();
    // Undoes a post whose message no control application took.
    void EndUnsentPost();
    // Throws 0x84140101: the operation is not available in this build yet.
    [[noreturn]] void NotAvailable(const char* context);
    // Logs that an internal operation is not available in this build yet.
    void InternalNotAvailable(const char* context);
    // The construction and destruction steps that the command channel and the
    // facade requests fill in.
    void CreateEventQueue();
    void RegisterForCommands();
    void CreatePlatformPart();
    void CancelControlApplicationWork();
    void DeleteEventQueue();
    // Deletes the queued commands unrun, releasing what each holds; with
    // keepOwnWork the library's own work stays queued, in its order.
    void EmptyCommandQueue(bool keepOwnWork = false);
    // The spool files the queued commands have yet to read.
    std::vector<std::string> SpoolsOfQueuedCommands() const;
    // The oldest queued command that may run now: a project load waits for
    // the queued removal of the current project, and the downloads behind it
    // with it; end() when none may run.
    std::deque<CVsmServicesCmd*>::iterator NextRunnableCommand();
    void CloseControlApplication();
    void DeletePlatformPart();
    // Removes the change from the queue and carries it out or drops it.
    void FinishObjectChange(std::deque<std::unique_ptr<CObjectChange>>::iterator change,
                            bool carryOut);
    // LoadObject for a downloaded create or merge: the object the stream went
    // into, null when nothing entered the model. A new object must be of
    // classId (unless it is null), carry objectId and fit under its parent.
    // merged, when given, tells whether the stream went into a live object.
    CVqsObject* LoadAndAttach(const CId& objectId, const CId& parentId, const CId& classId,
                              CPersistentMemoryBuffer* data, bool* merged = nullptr);
    // Whether this thread is loading a whole project.
    bool LoadsProjectHere() const {
        return m_projectLoadThread.load() == std::this_thread::get_id();
    }
    // Destroys another user's deleted rendering at once, its locator files
    // with it.
    void DeleteRenderingNow(const CId& renderingId);
    // Leaves the model as the load found it.
    void UndoProjectLoad(const CProjectLoadUndo& undo);
    // After a whole load into the kept project: what the session no longer
    // holds goes as another user's deletion would, but for the user's own
    // unposted work and what holds it.
    void RemoveWhatTheSessionNoLongerHolds(const std::set<CId>& loaded);
    // Whether a new downloaded object may hang under the parent (null when its
    // id names no live object); refusal says why not.
    bool AcceptsDownloadedObject(CVqsObject* object, CVqsObject* parent, const char*& refusal);
    // Frees the media of the records still queued.
    void FreeReceivedMedia();
    // The steps of CreatePostSpool; each returns 0 or the failure of a record
    // that could not be written.
    // stream is the buffer each object's stream is written into.
    int32_t CreatePostSpoolFromObject(CPostSpool* spool, CVqsObject* object,
                                      CPersistentMemoryBuffer& stream);
    bool DropUnavailablePostFlags(CVqsObject* object);
    int32_t AddMediaPostRecord(CPostSpool* spool, CVqsRendering* rendering, bool flaggedAsset);
    int32_t PostFlaggedAssetMedia(CPostSpool* spool, CVqsObject* asset);
    void RememberAssetMedia(CVqsAsset* asset);
    void RememberRenderingMedia(CVqsRendering* rendering);
    int32_t WriteDeletedMediaRecords(CPostSpool* spool);
    // Sends the bare block to the server communication, waiting or not.
    void SendToServerCommunication(int32_t code, bool wait);
    // Sends 105 with the flag.
    void SendPauseMsg(bool pause);
    // The steps 3 to 5 of both ReloadProject forms.
    void ReloadStudioProject();
    // Sends 110 or 111 with the ids as payload.
    void SendOwnershipMsg(int32_t code, int32_t userNumber, int32_t count,
                          const CVesmarId* objectIds, const char* context);

    IVsmNotifications* m_notifications = nullptr;
    IVsmNotifications2* m_notifications2 = nullptr;
    IVsmNotifications3* m_notifications3 = nullptr;
    IVsmNotifications4* m_notifications4 = nullptr;
    IVsmDataNotifications* m_dataNotifications = nullptr;
    IVsmDataNotifications2* m_dataNotifications2 = nullptr;
    // Guards the local user and the studio's users: handle calls on any
    // thread read them while the services' thread changes them. Held only
    // while a value is copied in or out.
    mutable std::mutex m_usersMutex;
    StudioUserMap m_studioUsers;
    // The host's thread that made the services: the one whose loop runs the
    // messenger's blocks, the command queue and every host callback.
    const std::thread::id m_servicesThread = std::this_thread::get_id();
    // Guards who holds what, for the same reason; taken inside a registry
    // section, never the other way round.
    mutable std::mutex m_ownershipMutex;
    OwnershipTable m_ownership;
    bool m_paused = false;
    bool m_pauseNotifications = false;
    std::deque<CVsmServicesCmd*> m_commandQueue;
    bool m_postReceiveEnabled = false;
    // The project stayed with the host when its control application was
    // lost, or the link with a log-off the user did not ask for: it holds
    // changes the session never took, which receiving again must not drop,
    // and may miss what others posted meanwhile, which receiving again
    // loads into it.
    bool m_projectKeptFromLostControl = false;
    // The session's next whole load goes into that kept project: what the
    // user changed and has not posted stays as the user left it.
    bool m_loadingIntoKeptProject = false;
    // The loads asked for into the kept project and not come yet: receiving
    // turned on again before one came asks for another, which goes into the
    // kept project too.
    int32_t m_keptProjectLoadsOwed = 0;
    // The last session entered, which a kept project belongs to.
    int32_t m_lastSessionEntered = 0;
    bool m_pumpRunning = false;
    // What the host waits to hear of, which a lost control application will
    // never answer: the logon of one it launched, and a session it asked to
    // load or create.
    bool m_logonAwaited = false;
    // The messenger's count of registrations when the latest launch went.
    uint64_t m_registrationsAtLaunch = 0;
    bool m_sessionLoadAwaited = false;
    // Read by handle calls on any thread (edits ask whether a post runs or
    // the user is logged on), written on the services' thread.
    std::atomic<bool> m_posting{false};
    std::atomic<bool> m_loggedOn{false};
    // Changed on the services' thread only, under the lock, which readers on
    // other threads hold while they copy from it.
    std::mutex m_sessionInfoMutex;
    std::unique_ptr<IVsmSessionInfo> m_sessionInfo;
    CVsmServicesImp* m_platformPart = nullptr;
    int32_t m_localUserNumber = 0;
    std::string m_localUserName;
    std::atomic<bool> m_inStudio{false};
    CVsmLocation m_currentLocation;
    CId m_studioProjectId = CId::NoId();
    CVesmarId m_vendorProductId = CVesmarId::NoId();
    std::string m_versionText;
    CObjectRegistry m_objectRegistry;
    bool m_projectUpdatesMode = false;
    bool m_useStandardObjects = false;
    bool m_kovaStudioCenter = false;
    std::mutex m_receivedMediaMutex; // guards m_receivedMedia
    std::deque<CSpoolObject> m_receivedMedia;
    // Records queued and not yet written or refused, those being written too.
    std::atomic<size_t> m_receivedMediaWaiting{0};
    std::deque<std::unique_ptr<CObjectChange>> m_objectChanges;
    // The thread loading a whole project (none when no load runs); the rest
    // is that thread's alone: the project active before the load, and the
    // notifications the load holds back.
    std::atomic<std::thread::id> m_projectLoadThread{};
    CId m_projectBeforeLoad;
    std::vector<CDataNotificationRecord> m_heldNotifications;
    // The objects a load into the kept project brought: the session holds
    // them.
    std::set<CId> m_loadedIntoKeptProject;
    // What the load did, undone when it does not end whole.
    CProjectLoadUndo m_loadUndo;
    // How many of them concern a project, for readers on other threads.
    std::atomic<int> m_queuedProjectChanges{0};
    std::map<CId, int32_t> m_mediaMap;
    std::string m_lastErrorText;
    std::string m_postedChangeSpool;
    std::string m_postedMediaSpool;
};

#pragma once

#include "channel/MsgHandler.h"
#include "foundation/ErrorCodes.h"
#include "foundation/Id.h"
#include "foundation/RecursiveLock.h"
#include "platform/OwnedThread.h"
#include "transport/IJMSEvents.h"
#include "transport/IServerCommunication.h"
#include "transport/ITxnHandlerEvents.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

class CListener;
class CQueueListener;
class CServerTxn;
class CVsmSessionInfo;
class IListener;
struct ConsumerEntry;

// The control application's single point of contact with the collaboration
// server. It owns the listeners of the eight server destinations, the
// transaction handler and the message manager; keeps the state of the logon
// and of the joined session; takes the services library's requests as message
// handler 1; and relays every server event to one events sink.
//
// Threads: the user-interface thread runs the block receivers, Logon and
// Logoff; the transaction handler thread runs OnConnected, OnReconnected, a
// delivery's subscription to its session's updates and what transactions and
// responses report; the receive thread and the ajc
// worker run what topic messages report; a worker of its own runs each
// reconnect attempt. The flags shared between them are atomic; only the post
// state is locked.
class CServerCommunication : public IServerCommunication,
                             public IJMSEvents,
                             public ITxnHandlerEvents,
                             public CMsgHandler {
public:
    enum PostFlag : int32_t {
        VESMAR_POST_NONE = 0,
        VESMAR_POST_PENDING = 1,
        VESMAR_POST_IN_PROGRESS = 2,
    };

    // The post state of the session, under a lock taken with 5 s; a time-out
    // is logged, never thrown.
    class CPostFlags {
    public:
        PostFlag GetPostFlags();
        void SetPostFlags(PostFlag value);
        void LogFlags(const char* text);

    private:
        std::atomic<int32_t> m_nFlags{VESMAR_POST_NONE};
        CRecursiveLock m_Lock;
    };

    CServerCommunication();
    ~CServerCommunication() override;

    // IServerCommunication, in the order of its table.
    int32_t Logoff() override;
    int32_t SendPublicChat(const char* text) override;
    int32_t SendPrivateChat(int32_t toUserId, const char* text) override;
    int32_t Logon(const char* userName, const char* password, const char* versions) override;
    int32_t OnConnected() override;
    void OnReconnected() override;
    bool IsLoggedOn() override { return m_bLoggedOn.load(); }
    int32_t LoadSession(CVsmMsg* block) override;
    int32_t SetEventsSink(IVqsControlServicesEvents* sink) override;
    bool GetReservedFlag() override { return false; }
    int32_t DownloadMedia(CVsmMsg* block) override;
    int32_t ReloadProject(CVsmMsg* block) override;
    int32_t EnablePostReceive(CVsmMsg* block) override;
    int32_t Post(CVsmMsg* block) override;
    int32_t PostDelivery(CVsmMsg* block) override;
    int32_t CancelBroadcast(CVsmMsg* block) override;
    int32_t CancelAllTxns(bool disconnect) override;
    // Cancels every transaction because of a failure, not the user: what
    // they report carries the failure (GetWorkEndReason).
    void EndAllWorkFor(int32_t reason);
    int32_t CancelAllRequests(CVsmMsg* block) override;
    int32_t IsBroadcasting(bool* out) override;
    int32_t IsBroadcastPending(bool* out) override;
    int32_t Pause(CVsmMsg* block) override;
    bool IsPaused() override;
    bool CreateSession(const char* name, int32_t parentFolder, int32_t sampleRate,
                       int32_t bitDepth) override;
    bool CreateProjectFolder(const char* name, int32_t parentFolder, int32_t flag,
                             const CFileViewFilter& filter) override;
    bool GetFileSystemView(int32_t folderId, const CFileViewFilter& filter) override;
    int32_t RequestUrl(int32_t nodeId, int32_t urlType) override;
    void SetSessionCustomInfo(uint32_t size, const void* bytes) override;
    void ResetSessionCreation() override;
    bool GetPermissions(int32_t node, int32_t type) override;
    bool SetPermissions(int32_t node, int32_t type, CPersistentMemoryBuffer* permissions) override;
    int32_t SetOwnership(CVsmMsg* block) override;
    int32_t RequestOwnership(CVsmMsg* block) override;
    void OnReconnectFailed(int32_t error) override;
    std::string GetReconnectFailure() override;
    int32_t GetWorkEndReason() override { return m_nWorkEndReason.load(); }
    int32_t SetEncryptionKey(const std::string& key) override;
    void SetPostTxnNumber(int32_t number) override { m_nPostTxnNumber = number; }
    void SetPostCommitRequested() override { m_bPostCommitRequested = true; }
    void SetProductInfo(const CId& id, const std::string& version) override;
    CId GetProductId() override;
    std::string GetProductVersion() override;
    void AddPendingCustomType(const CId& id) override;
    void RemovePendingCustomType(const CId& id) override;
    bool IsCustomTypePending(const CId& id) override;
    std::string GetSessionRequestQueueName() override;
    std::string GetSystemRequestQueueName() override;
    std::string GetPublicChatTopicName() override;
    std::string GetPrivateChatTopicName() override;
    bool IsReceivingSessionUpdates() override { return m_bReceivingSessionUpdates.load(); }
    bool IsLoggingOff() override { return m_bLoggingOff.load(); }
    void FireOnPostStart(bool started) override;
    void FireOnPostComplete(int32_t result, const char* text, CPostSpool* spool) override;
    void FireOnDownloadStart(bool wholeSession) override;
    void FireOnDownloadEnd(bool wholeSession) override;
    void FireReservedEventA(int32_t) override {}
    void FireOnSessionDownloadFailed(int32_t error) override;
    void FireOnMediaDownloadFailed(const CId& assetId, RendClassType renderClass, int32_t error,
                                   const std::string& text) override;
    void FireOnUpdateAvailable(const char* url) override;
    void FireOnTcpError(int32_t error) override;
    void SetConnectionState(int32_t state) override;
    void FireOnLogonFailed(int32_t error) override;
    void FireOnServerMessage(const char* text, const char* url, int32_t style) override;
    void FireReservedEventB(int32_t) override {}
    std::shared_ptr<CCacheMirrorConfig> FireOnCacheMirrorError(int32_t error) override;
    void FireOnCreateProjectFolderFailed(int32_t error) override;
    void FireOnFileSystemView(const char* path, const char* name, bool secure) override;
    void FireOnLoadSessionFailed(int32_t error, const char* reason, int32_t sessionId) override;
    void FireOnFileSystemViewFailed(int32_t error, int32_t parentId) override;
    void FireOnPermissions(CPersistentMemoryBuffer* permissions) override;
    void FireOnGetPermissionsFailed(int32_t error) override;
    void FireOnSetPermissionsFailed(int32_t error) override;
    void FireOnDataDownloaded(const std::string& spool, bool wholeSession) override;
    void FireOnMediaDownloaded(const CId& assetId, RendClassType renderClass) override;
    void OnSetOwnership(CPersistentMemoryBuffer* ownership, int32_t newOwner) override;
    void OnInitializeOwnership(CPersistentMemoryBuffer* ownership) override;
    int32_t RegisterCustomDataType(CVsmMsg* block) override;
    int32_t Reconnect() override;
    void IncrementPostCount() override { ++m_nSessionVersion; }
    void SubscribeSessionUpdates() override;
    void SubscribeAjcTopic() override;
    CTxnHandler* GetOwnershipTxnHandler() override;
    int32_t PriceDelivery(int64_t size, int32_t recipients) override;
    int32_t CreateDelivery(int64_t size, int32_t cost, int32_t recipients,
                           const std::string& message) override;
    int32_t FinishDelivery(bool success, bool keyInMail, const DeliveryRecipientMap& recipients,
                           int64_t size) override;
    void DeliveryLogon(const std::string& recipientPart) override;
    int32_t CompleteDelivery() override;
    void FireOnCreateDeliveryFailed(int32_t error, const char* text, int32_t value) override;
    void PostLogoff() override;
    void ResetReconnectDelay() override { m_nReconnectDelay = 0; }
    virtual void FireOnMediaDownloadFailedEx(const CId& assetId, RendClassType renderClass,
                                             int32_t error, const std::string& text);

    // IJMSEvents.
    void OnSessionJoined(std::unique_ptr<CVsmSessionInfo> sessionInfo, const CId& projectId,
                         bool sorvane, const char* key) override;
    void OnSneak(int32_t serverSessionVersion) override;
    void OnRejoinedNoSession() override;
    int32_t OnUserEntered(int32_t userNumber, const char* name) override;
    void OnUserLeft(int32_t userNumber) override;
    void SetUrl(const char* name, const char* url) override;
    void OnLoggedOn(int32_t userId, const std::string& userName,
                    const std::string& timestamp) override;
    void OnPublicChat(int32_t userId, const char* text, int32_t chatType) override;
    void OnPrivateChat(int32_t fromUserId, int32_t toUserId, const char* text,
                       int32_t chatType) override;
    int32_t OnRemoteLogoff(const char* reason) override;
    void OnUrlReceived(const char* url) override;
    void OnSessionObjects(const CId& sessionObject) override;
    void SetKovaFlag(bool kova) override { m_bKova = kova; }
    void OnMessagesWaiting(int32_t count) override;
    void OnJoinSessionRequest(int32_t sessionId) override;
    void OnPermissionsChanged(int32_t level, int32_t userNumber, int32_t sessionId) override;
    void SetSessionVersion(int32_t version) override;
    void OnRequestOwnership(CPersistentMemoryBuffer* ownership, int32_t sourceUser) override;
    void OnDeliveryPrice(int32_t cost, const char* text) override;

    // ITxnHandlerEvents.
    void OnPaused() override;
    void OnResumed() override;

    // Block receivers of handler 1 without an operation of the table.
    int32_t DisablePostReceive(CVsmMsg* block);
    int32_t OnCreateSessionMsg(CVsmMsg* block);
    int32_t OnProductInfoMsg(CVsmMsg* block);
    int32_t DownloadDelivery(CVsmMsg* block) override;

    // The join's steps.
    void QuerySessionKey(const std::string& key);
    void JoinCacheMirrorChoice(const CVsmSessionInfo& info);

    // For the reconnect worker and its tests.
    void DoReconnect();
    bool IsReconnecting() const { return m_bReconnecting.load(); }
    int32_t GetReconnectDelay() const { return m_nReconnectDelay.load(); }
    int32_t GetSessionVersion() const { return m_nSessionVersion.load(); }
    bool IsSessionKeyOk() const { return m_bSessionKeyOk.load(); }
    bool IsSessionEncrypted() const { return m_bSessionEncrypted.load(); }
    bool IsUsingCacheMirror() const { return m_bUseCacheMirror.load(); }
    const std::string& GetUpdatesSelector() const { return m_strUpdatesSelector; }
    PostFlag GetPostFlags() { return m_PostFlags.GetPostFlags(); }

    // The built-in custom data types are registered once per logon.
    static bool AreBuiltInTypesRegistered() { return s_bBuiltInTypesRegistered.load(); }

private:
    friend class CServerCommunicationAccess;

    // Subscriptions.
    void CreateListeners();
    void AddSystemConsumers();
    void UnsubscribeSessionUpdates();
    // SubscribeSessionUpdates, in a delivery queued as a transaction.
    void RequestSessionUpdates();
    // False when the server refused them; nothing of them is kept then.
    bool AddSessionConsumers(int32_t sessionId);
    void RemoveSessionConsumers();
    void RemoveAllConsumers();
    // The session's topics and updates again, on a rebuilt link.
    void RestoreSessionSubscriptions();

    // The shared part of Logon and DeliveryLogon, from the logged-on check.
    int32_t StartLogon(const std::string& userName, const std::string* password);
    void RegisterReceivers();
    // The session's stored cache-mirror choice made active, with the
    // session's mirror folders when it is mirrored.
    void ChooseSessionCacheMirror();
    // Queues a post (or a delivery's transfer) under m_nPostTxnNumber.
    void QueuePostTxn(CServerTxn* txn);
    int32_t RegisterBuiltInTypes();
    int32_t QueueHooked(CServerTxn* txn, const char* what);
    // Hands a sink call to the user-interface thread; dropped when the facade
    // is gone by then.
    void PostToSink(std::function<void(IVqsControlServicesEvents&)> call);
    // Starts the attempt for a link lost when `logoffs` log-offs had run.
    void StartReconnectWorker(uint64_t logoffs);
    // Fails the attempt when the link it rebuilt is gone already; true then.
    bool EndAttemptIfLinkLost();
    // The post's outcome decides a version difference a rejoin left open.
    void SettleSessionVersion(bool postPassed, int32_t serverVersion);
    // Before a log-off or a cancel of all work: lets a post whose commit is
    // on the wire hear the server's answer, within the server's answer
    // time-out and well within the library's wait for the caller's answer.
    // A link lost since lossesBefore (LinkLosses() when the caller's work
    // began) ends the wait at once.
    void AwaitPostCommitAnswer(uint64_t lossesBefore);
    uint64_t LinkLosses();
    // Ends AwaitPostCommitAnswer: the answer cannot come on a lost link.
    void WakePostCommitWait();
    void ReportSessionRevision(int32_t serverVersion, int32_t clientVersion);
    // The user's words for what ended a reconnect step.
    static std::string ReconnectFailureText(int32_t error);
    void JoinReconnectWorker();

    std::atomic<IVqsControlServicesEvents*> m_pEventsSink{nullptr};
    std::atomic<bool> m_bLoggedOn{false};
    std::atomic<bool> m_bNeedIdSeeds{false};
    // The digest of the last Logon's password, never the password itself.
    std::string m_strPassword;
    std::string m_strLoginTimestamp;
    std::atomic<bool> m_bSessionKeyOk{true};
    CPostFlags m_PostFlags;
    std::atomic<int32_t> m_nPostTxnNumber{0};
    std::atomic<int32_t> m_nFileSystemViewTxnNumber{0};
    std::atomic<int32_t> m_nReconnectDelay{0};
    // What ended the last failed reconnect step; VSM_OK when none failed.
    std::atomic<int32_t> m_nReconnectFailure{VSM_OK};
    // Set while EndAllWorkFor cancels every transaction for a failure.
    std::atomic<int32_t> m_nWorkEndReason{VSM_OK};
    std::atomic<int32_t> m_nSessionVersion{0};
    // The running post's commit may be on the server (its answer not seen).
    std::atomic<bool> m_bPostCommitRequested{false};
    // A post whose commit went out was reported failed without its answer:
    // the session may be one version on by this client's own commit.
    std::atomic<bool> m_bOwnCommitUnknown{false};
    // Wakes AwaitPostCommitAnswer when the post's outcome is told or the
    // link is lost.
    std::mutex m_postOutcomeMutex;
    std::condition_variable m_postOutcomeTold;
    // Links lost so far; under m_postOutcomeMutex.
    uint64_t m_linkLosses = 0;
    // A rejoin found the session one version on, which may be this client's
    // own commit: the server's version, kept until the post's outcome tells
    // (0: nothing to settle).
    std::atomic<int32_t> m_nUnsettledVersion{0};
    // The next rejoin only checks the session's version.
    std::atomic<bool> m_bVersionCheckOnly{false};
    // From a rebuilt link's subscriptions until its rejoin's answer.
    bool m_bRejoinAwaited = false;
    // The versions announced while a rejoin's answer is awaited; with
    // m_bRejoinAwaited under m_versionMutex.
    std::vector<int32_t> m_announcedWhileRejoining;
    // The version this copy held when the rebuilt link subscribed.
    int32_t m_nVersionAtRejoin = 0;
    std::mutex m_versionMutex;
    std::atomic<bool> m_bUseCacheMirror{false};
    std::atomic<bool> m_bSessionEncrypted{false};
    std::unique_ptr<CListener> m_pSessionSystemListener;
    std::unique_ptr<CListener> m_pSystemChatListener;
    std::unique_ptr<CListener> m_pAjcListener;
    std::unique_ptr<CListener> m_pPublicChatListener;
    std::unique_ptr<CListener> m_pPrivateChatListener;
    std::unique_ptr<CListener> m_pSessionUpdatesListener;
    std::unique_ptr<CQueueListener> m_pSessionRequestsListener;
    std::unique_ptr<CQueueListener> m_pSystemRequestsListener;
    std::atomic<bool> m_bSessionConsumersAdded{false};
    std::string m_strSessionSelector;
    std::string m_strUpdatesSelector;
    std::atomic<bool> m_bReceivingSessionUpdates{false};
    std::atomic<bool> m_bReconnectAbandoned{false};
    std::atomic<bool> m_bReconnecting{false};
    std::atomic<bool> m_bKova{false};
    std::atomic<bool> m_bLoggingOff{false};
    // From a logon's start until it logged on, failed, or a log-off.
    std::atomic<bool> m_bLoggingOn{false};
    // The stage last told the sink: a stage is told once, whichever step
    // reaches it first.
    std::atomic<int32_t> m_nConnectionState{0};
    std::vector<uint8_t> m_pCustomInfo;
    CId m_ProductId = CId::NoId();
    std::string m_strProductVersion;
    std::set<CId> m_RegisteredCustomTypes;

    // Guards the texts and the sets above that more than one thread touches.
    std::mutex m_mutex;
    // The reconnect worker; joined before the next starts and by the destructor.
    std::mutex m_workerMutex;
    // Makes a reconnect's check of m_bReconnectAbandoned and its blocking of
    // the work one step against Logoff.
    std::mutex m_reconnectDecisionMutex;
    // Log-offs so far, counted under m_reconnectDecisionMutex: a link lost
    // before one is never rebuilt after it.
    std::atomic<uint64_t> m_nLogoffs{0};
    vsm::platform::OwnedThread m_reconnectWorker;
    // Tells posted sink calls whether the facade still exists.
    std::shared_ptr<std::atomic<bool>> m_alive = std::make_shared<std::atomic<bool>>(true);

    static std::atomic<bool> s_bBuiltInTypesRegistered;
};

CServerCommunication* CreateServerCommunication();
void DestroyServerCommunication();

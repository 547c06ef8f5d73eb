#pragma once

#include "foundation/ErrorCodes.h"
#include "foundation/Id.h"
#include "foundation/RenderClasses.h"
#include "transport/DeliveryRecipients.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CCacheMirrorConfig;
class CPersistentMemoryBuffer;
class CPostSpool;
class CTxnHandler;
class IVqsControlServicesEvents;
struct CFileViewFilter;
struct CVsmMsg;

// The server communication facade as the rest of the control application sees
// it: the control services and the delivery controller ask it for server work,
// the transactions, requests, responses and server messages report to it and
// ask it for the logon's state. Operations are in the order of the facade's
// table. Blocks (CVsmMsg) handed in belong to the operation, which frees them
// and returns 0, or the code that refused the request.
//
// The facade implements every operation; the defaults (nothing done, neutral
// values) only let a test's fake implement what it watches. Until a facade is
// installed, a request is logged and dropped.
class IServerCommunication {
public:
    virtual ~IServerCommunication() = default;

    virtual int32_t Logoff() { return 0; }
    virtual int32_t SendPublicChat(const char* /*text*/) { return 0; }
    virtual int32_t SendPrivateChat(int32_t /*toUserId*/, const char* /*text*/) { return 0; }
    // The password is kept only as its digest.
    virtual int32_t Logon(const char* /*userName*/, const char* /*password*/,
                          const char* /*versions*/) {
        return 0;
    }
    // A normal connect passed: subscribe the system destinations and log in.
    virtual int32_t OnConnected() { return 0; }
    // An expedited connect passed: the next step of the reconnect.
    virtual void OnReconnected() {}
    virtual bool IsLoggedOn() { return false; }
    virtual int32_t LoadSession(CVsmMsg* block);
    virtual int32_t SetEventsSink(IVqsControlServicesEvents* /*sink*/) { return 0; }
    virtual bool GetReservedFlag() { return false; }
    virtual int32_t DownloadMedia(CVsmMsg* block);
    virtual int32_t ReloadProject(CVsmMsg* block);
    virtual int32_t EnablePostReceive(CVsmMsg* block);
    virtual int32_t Post(CVsmMsg* block);
    virtual int32_t PostDelivery(CVsmMsg* block);
    // The next step of a delivery's download: block 428 with its script.
    virtual int32_t DownloadDelivery(CVsmMsg* block);
    virtual int32_t CancelBroadcast(CVsmMsg* block);
    virtual int32_t CancelAllTxns(bool /*disconnect*/) { return 0; }
    virtual int32_t CancelAllRequests(CVsmMsg* block);
    virtual int32_t IsBroadcasting(bool* out);
    virtual int32_t IsBroadcastPending(bool* out);
    virtual int32_t Pause(CVsmMsg* block);
    virtual bool IsPaused() { return false; }
    virtual bool CreateSession(const char* /*name*/, int32_t /*parentFolder*/,
                               int32_t /*sampleRate*/, int32_t /*bitDepth*/) {
        return false;
    }
    virtual bool CreateProjectFolder(const char* /*name*/, int32_t /*parentFolder*/,
                                     int32_t /*flag*/, const CFileViewFilter& /*filter*/) {
        return false;
    }
    virtual bool GetFileSystemView(int32_t /*folderId*/, const CFileViewFilter& /*filter*/) {
        return false;
    }
    virtual int32_t RequestUrl(int32_t /*nodeId*/, int32_t /*urlType*/) { return 0; }
    virtual void SetSessionCustomInfo(uint32_t /*size*/, const void* /*bytes*/) {}
    // A session creation passed: the kept custom information goes.
    virtual void ResetSessionCreation() {}
    virtual bool GetPermissions(int32_t /*node*/, int32_t /*type*/) { return false; }
    virtual bool SetPermissions(int32_t /*node*/, int32_t /*type*/,
                                CPersistentMemoryBuffer* /*permissions*/) {
        return false;
    }
    virtual int32_t SetOwnership(CVsmMsg* block);
    virtual int32_t RequestOwnership(CVsmMsg* block);
    // A step of the reconnect failed, with the error that ended it.
    virtual void OnReconnectFailed(int32_t /*error*/) {}
    // Why the last reconnect attempt failed, in the user's words; empty when
    // none failed.
    virtual std::string GetReconnectFailure() { return std::string(); }
    // The failure that is ending all work now (the link lost for good, the
    // session gone); VSM_OK when work ends at the user's request.
    virtual int32_t GetWorkEndReason() { return VSM_OK; }
    virtual int32_t SetEncryptionKey(const std::string& /*key*/) { return 0; }
    virtual void SetPostTxnNumber(int32_t /*number*/) {}
    // A post asked the server to commit it: from here on the server may hold
    // the commit although its answer never arrives.
    virtual void SetPostCommitRequested() {}
    // The host product's identity, sent with the login and session requests.
    virtual void SetProductInfo(const CId& /*id*/, const std::string& /*version*/) {}
    virtual CId GetProductId() { return CId::NoId(); }
    virtual std::string GetProductVersion() { return std::string(); }
    // The custom data types whose registration started and neither failed nor
    // was cancelled.
    virtual void AddPendingCustomType(const CId&) {}
    virtual void RemovePendingCustomType(const CId&) {}
    virtual bool IsCustomTypePending(const CId&) { return false; }
    virtual std::string GetSessionRequestQueueName() { return "q_com_vesmar_session_requests"; }
    virtual std::string GetSystemRequestQueueName() { return "q_com_vesmar_system_requests"; }
    virtual std::string GetPublicChatTopicName() { return "t_com_vesmar_session_chat_public"; }
    virtual std::string GetPrivateChatTopicName() { return "t_com_vesmar_session_chat_private"; }
    virtual bool IsReceivingSessionUpdates() { return false; }
    virtual bool IsLoggingOff() = 0;
    virtual void FireOnPostStart(bool /*started*/) {}
    // The spool stays the caller's.
    virtual void FireOnPostComplete(int32_t /*result*/, const char* /*text*/,
                                    CPostSpool* /*spool*/) {}
    virtual void FireOnDownloadStart(bool /*wholeSession*/) {}
    virtual void FireOnDownloadEnd(bool /*wholeSession*/) {}
    virtual void FireReservedEventA(int32_t /*value*/) {}
    virtual void FireOnSessionDownloadFailed(int32_t /*error*/) {}
    virtual void FireOnMediaDownloadFailed(const CId& /*assetId*/, RendClassType /*renderClass*/,
                                           int32_t /*error*/, const std::string& /*text*/) {}
    virtual void FireOnUpdateAvailable(const char* /*url*/) {}
    virtual void FireOnTcpError(int32_t /*error*/) {}
    // The logon's stage; 6 is logged on.
    virtual void SetConnectionState(int32_t /*state*/) {}
    virtual void FireOnLogonFailed(int32_t /*error*/) {}
    // A text of the server's for the user, with an address and a button style.
    virtual void FireOnServerMessage(const char* /*text*/, const char* /*url*/, int32_t /*style*/) {
    }
    virtual void FireReservedEventB(int32_t /*value*/) {}
    // Returns the cache-mirror configuration made active, or null.
    virtual std::shared_ptr<CCacheMirrorConfig> FireOnCacheMirrorError(int32_t /*error*/) {
        return nullptr;
    }
    virtual void FireOnCreateProjectFolderFailed(int32_t /*error*/) {}
    // A folder view arrived in the file at path; the receiver takes the file.
    virtual void FireOnFileSystemView(const char* /*path*/, const char* /*name*/, bool /*secure*/) {
    }
    virtual void FireOnLoadSessionFailed(int32_t /*error*/, const char* /*reason*/,
                                         int32_t /*sessionId*/) {}
    virtual void FireOnFileSystemViewFailed(int32_t /*error*/, int32_t /*parentId*/) {}
    // The buffer stays the caller's.
    virtual void FireOnPermissions(CPersistentMemoryBuffer* /*permissions*/) {}
    virtual void FireOnGetPermissionsFailed(int32_t /*error*/) {}
    virtual void FireOnSetPermissionsFailed(int32_t /*error*/) {}
    virtual void FireOnDataDownloaded(const std::string& /*spool*/, bool /*wholeSession*/) {}
    virtual void FireOnMediaDownloaded(const CId& /*assetId*/, RendClassType /*renderClass*/) {}
    // Objects got a new owner; the buffer stays the caller's.
    virtual void OnSetOwnership(CPersistentMemoryBuffer* /*ownership*/, int32_t /*newOwner*/) {}
    virtual void OnInitializeOwnership(CPersistentMemoryBuffer* /*ownership*/) {}
    virtual int32_t RegisterCustomDataType(CVsmMsg* block);
    // Starts reconnecting on a worker of its own and returns at once.
    virtual int32_t Reconnect() = 0;
    // A post of this client passed: the session is one version further.
    virtual void IncrementPostCount() {}
    virtual void SubscribeSessionUpdates() {}
    // Subscribes the ajc topic; the login response calls it.
    virtual void SubscribeAjcTopic() {}
    // The handler of ownership answers; null sends them to the process-wide one.
    virtual CTxnHandler* GetOwnershipTxnHandler() { return nullptr; }
    virtual int32_t PriceDelivery(int64_t /*size*/, int32_t /*recipients*/) { return 0; }
    // The message is the sender's text for the recipients; the facade adds
    // the status record's delivery name.
    virtual int32_t CreateDelivery(int64_t /*size*/, int32_t /*cost*/, int32_t /*recipients*/,
                                   const std::string& /*message*/) {
        return 0;
    }
    // The recipients stay the caller's and must outlive the transaction.
    virtual int32_t FinishDelivery(bool /*success*/, bool /*keyInMail*/,
                                   const DeliveryRecipientMap& /*recipients*/, int64_t /*size*/) {
        return 0;
    }
    // The recipient part of a delivery key stands in for the user name.
    virtual void DeliveryLogon(const std::string& /*recipientPart*/) {}
    virtual int32_t CompleteDelivery() { return 0; }
    virtual void FireOnCreateDeliveryFailed(int32_t /*error*/, const char* /*text*/,
                                            int32_t /*value*/) {}
    virtual void PostLogoff() {}
    virtual void ResetReconnectDelay() {}
};

// The installed facade, or null.
IServerCommunication* GetServerCommunication();
// Installs the facade (null removes it); the caller keeps ownership.
void SetServerCommunication(IServerCommunication* communication);

// Asks the installed facade to reconnect; without one the request is logged
// and dropped.
void RequestReconnect();

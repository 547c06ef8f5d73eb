#pragma once

#include "foundation/Id.h"

#include <cstdint>
#include <string>

class CPersistentMemoryBuffer;
class CTxnHandler;

// The server communication facade as the transport and the transactions see
// it: the one door to ask for a reconnect and to learn that a log-off is under
// way, and what the transactions report to and ask of it. Operations are in
// the order of the facade's table. The facade installs itself; until it does, a
// request is logged and dropped.
class IServerCommunication {
public:
    virtual ~IServerCommunication() = default;
    // What the transactions, requests, responses and server messages call. The
    // facade implements every one; the defaults (nothing done, neutral values)
    // only let a test's fake implement what it watches.

    // A normal connect passed: subscribe the system destinations and log in.
    virtual int32_t OnConnected() { return 0; }
    // An expedited connect passed: the next step of the reconnect.
    virtual void OnReconnected() {}
    // A session creation passed: the kept custom information goes.
    virtual void ResetSessionCreation() {}
    // A step of the reconnect failed.
    virtual void OnReconnectFailed() {}
    // The host product's identity, sent with the login and session requests.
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
    virtual bool IsLoggingOff() = 0;
    virtual void FireOnUpdateAvailable(const char* /*url*/) {}
    // The logon's stage; 6 is logged on.
    virtual void SetConnectionState(int32_t /*state*/) {}
    virtual void FireOnLogonFailed(int32_t /*error*/) {}
    // A text of the server's for the user, with an address and a button style.
    virtual void FireOnServerMessage(const char* /*text*/, const char* /*url*/, int32_t /*style*/) {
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
    // Objects got a new owner; the buffer stays the caller's.
    virtual void OnSetOwnership(CPersistentMemoryBuffer* /*ownership*/, int32_t /*newOwner*/) {}
    // Starts reconnecting on a worker of its own and returns at once.
    virtual int32_t Reconnect() = 0;
    // Subscribes the ajc topic; the login response calls it.
    virtual void SubscribeAjcTopic() {}
    // The handler of ownership answers; null sends them to the process-wide one.
    virtual CTxnHandler* GetOwnershipTxnHandler() { return nullptr; }
    // The cache mirror failed: the user is told and may choose another
    // configuration; the active cache mirror then says what to use.
    virtual void FireOnCacheMirrorError(int32_t /*error*/) {}
};

// The installed facade, or null.
IServerCommunication* GetServerCommunication();
// Installs the facade (null removes it); the caller keeps ownership.
void SetServerCommunication(IServerCommunication* communication);

// Asks the installed facade to reconnect; without one the request is logged
// and dropped.
void RequestReconnect();

#pragma once

#include "foundation/Id.h"

#include <cstdint>
#include <memory>
#include <string>

class CPersistentMemoryBuffer;
class CVsmSessionInfo;

// What the server tells the client outside the outcome of a transaction: the
// messages pushed on topics and the responses report here. The server
// communication implements it and relays to its events sink. Calls come from
// the connection's receive thread, the ajc worker and the transaction handler
// thread, so every implementation must accept them from any thread and return
// without waiting for the user-interface thread.
//
// Buffers passed in stay owned by the caller for the duration of the call;
// an implementation copies what it keeps.
class IJMSEvents {
public:
    virtual ~IJMSEvents() = default;

    // A session was joined (or created). The session information is handed
    // over: the receiver owns it from here on.
    virtual void OnSessionJoined(std::unique_ptr<CVsmSessionInfo> sessionInfo, const CId& projectId,
                                 bool sorvane, const char* key) = 0;
    // The rejoin after a reconnect, with the server's version of the session.
    virtual void OnSneak(int32_t serverSessionVersion) = 0;
    // The rejoin after a reconnect was answered without a session: the
    // session this client held is gone on the server.
    virtual void OnRejoinedNoSession() = 0;
    virtual int32_t OnUserEntered(int32_t userNumber, const char* name) = 0;
    virtual void OnUserLeft(int32_t userNumber) = 0;
    virtual void SetUrl(const char* name, const char* url) = 0;
    virtual void OnLoggedOn(int32_t userId, const std::string& userName,
                            const std::string& timestamp) = 0;
    virtual void OnPublicChat(int32_t userId, const char* text, int32_t chatType) = 0;
    virtual void OnPrivateChat(int32_t fromUserId, int32_t toUserId, const char* text,
                               int32_t chatType) = 0;
    // The server logged this user off, with its reason.
    virtual int32_t OnRemoteLogoff(const char* reason) = 0;
    virtual void OnUrlReceived(const char* url) = 0;
    // A session was created or, with the null id, deleted.
    virtual void OnSessionObjects(const CId& sessionObject) = 0;
    virtual void SetKovaFlag(bool kova) = 0;
    virtual void OnMessagesWaiting(int32_t count) = 0;
    virtual void OnJoinSessionRequest(int32_t sessionId) = 0;
    virtual void OnPermissionsChanged(int32_t level, int32_t userNumber, int32_t sessionId) = 0;
    virtual void SetSessionVersion(int32_t version) = 0;
    // The ownership buffers may be null (no body).
    virtual void OnSetOwnership(CPersistentMemoryBuffer* ownership, int32_t newOwner) = 0;
    virtual void OnRequestOwnership(CPersistentMemoryBuffer* ownership, int32_t sourceUser) = 0;
    virtual void OnInitializeOwnership(CPersistentMemoryBuffer* ownership) = 0;
    virtual void OnDeliveryPrice(int32_t cost, const char* text) = 0;
};

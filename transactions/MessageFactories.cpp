/*
 * Makes the right object for a received message from its MsgType property: the number leads to a
 * class id in a table, and the class id to a new object through the class factories. Push messages
 * and responses have a table each, so a type listed in only one of them is unknown to the other's
 * factory function. The objects come back empty, and reading the message into them is left to the
 * caller. A message that cannot be matched gives null, not an exception.
 */
#include "transactions/MessageFactories.h"

#include "foundation/Factory.h"
#include "foundation/ServerMessageClassIds.h"
#include "transactions/DownloadResponse.h"
#include "transactions/FileSystemViewResponse.h"
#include "transactions/GetPermissionsResponse.h"
#include "transactions/HeaderOnlyResponses.h"
#include "transactions/JoinSessionMsg.h"
#include "transactions/JoinSessionResponse.h"
#include "transactions/LoginResponse.h"
#include "transactions/MessagingMsg.h"
#include "transactions/ObjectIdResponse.h"
#include "transactions/PermissionsChangedMsg.h"
#include "transactions/PostNotificationMsg.h"
#include "transactions/PostResponse.h"
#include "transactions/PriceResponse.h"
#include "transactions/PrivateChatMsg.h"
#include "transactions/PublicChatMsg.h"
#include "transactions/RemoteLogoffMsg.h"
#include "transactions/RequestOwnershipMsg.h"
#include "transactions/RequestUrlResponse.h"
#include "transactions/ServerMsgType.h"
#include "transactions/SessionObjectMsg.h"
#include "transactions/SetOwnershipMsg.h"
#include "transactions/SetPermissionsResponse.h"
#include "transactions/StudioUserInfoMsg.h"
#include "transactions/TimestampResponse.h"
#include "transport/StreamMessage.h"

#include <map>
#include <vector>

namespace {

using FactoryTable = std::map<int32_t, const CId*>;

// Holds one registered factory per class for the life of the process.
class FactorySet {
public:
    // The class id given here must be the one the type table points to for T, since the id is all
    // that links a message type to its class.
    template <typename T> void Add(const CId& classId) {
        m_factories.push_back(std::make_unique<CFactory<T>>(classId));
    }

private:
    // Held by pointer because each CFactory<T> is a type of its own, and so that a growing vector
    // does not move a factory already made.
    std::vector<std::unique_ptr<CAbstractFactory>> m_factories;
};

// The factories sit beside the map so that both last equally long: an id found in the map is of
// use only while its factory exists.
struct PushTable {
    FactoryTable types;
    FactorySet factories;

    // A new push message needs two entries, its type in the map and its class among the factories.
    // At present the two lists match one to one.
    PushTable() {
        types = {
            {MSGTYPE_REMOTE_LOGOFF_MSG, &CLSID_REMOTE_LOGOFF_MSG},
            {MSGTYPE_PUBLIC_CHAT_MSG, &CLSID_PUBLIC_CHAT_MSG},
            {MSGTYPE_PRIVATE_CHAT_MSG, &CLSID_PRIVATE_CHAT_MSG},
            {MSGTYPE_STUDIO_USER_INFO_MSG, &CLSID_STUDIO_USER_INFO_MSG},
            {MSGTYPE_POST_NOTIFICATION_MSG, &CLSID_POST_NOTIFICATION_MSG},
            {MSGTYPE_JOIN_SESSION_MSG, &CLSID_JOIN_SESSION_MSG},
            {MSGTYPE_SESSION_OBJECT_MSG, &CLSID_SESSION_OBJECT_MSG},
            {MSGTYPE_MESSAGING_MSG, &CLSID_MESSAGING_MSG},
            {MSGTYPE_PERMISSIONS_CHANGED_MSG, &CLSID_PERMISSIONS_CHANGED_MSG},
            {MSGTYPE_SET_OWNERSHIP_MSG, &CLSID_SET_OWNERSHIP_MSG},
            {MSGTYPE_REQUEST_OWNERSHIP_MSG, &CLSID_REQUEST_OWNERSHIP_MSG},
        };
        // A class left out here would still be found in the map, but this table would hold no
        // factory to make it.
        factories.Add<CRemoteLogoffMsg>(CLSID_REMOTE_LOGOFF_MSG);
        factories.Add<CPublicChatMsg>(CLSID_PUBLIC_CHAT_MSG);
        factories.Add<CPrivateChatMsg>(CLSID_PRIVATE_CHAT_MSG);
        factories.Add<CStudioUserInfoMsg>(CLSID_STUDIO_USER_INFO_MSG);
        factories.Add<CPostNotificationMsg>(CLSID_POST_NOTIFICATION_MSG);
        factories.Add<CJoinSessionMsg>(CLSID_JOIN_SESSION_MSG);
        factories.Add<CSessionObjectMsg>(CLSID_SESSION_OBJECT_MSG);
        factories.Add<CMessagingMsg>(CLSID_MESSAGING_MSG);
        factories.Add<CPermissionsChangedMsg>(CLSID_PERMISSIONS_CHANGED_MSG);
        factories.Add<CSetOwnershipMsg>(CLSID_SET_OWNERSHIP_MSG);
        factories.Add<CRequestOwnershipMsg>(CLSID_REQUEST_OWNERSHIP_MSG);
    }
};

// The same pairing as PushTable, for the answers to requests. It is a separate type so that Types
// keeps a separate table for it.
struct ResponseTable {
    FactoryTable types;
    FactorySet factories;

    ResponseTable() {
        // Several types may share a class: a post and its completion both make a CPostResponse, a
        // download and its completion both a CDownloadResponse. So 18 types need only 16 factories
        // below, and code that handles those two classes cannot tell the step from the class
        // alone.
        types = {
            {MSGTYPE_JOIN_SESSION_RESPONSE, &CLSID_JOIN_SESSION_RESPONSE},
            {MSGTYPE_REGISTER_CUSTOM_DATA_TYPES, &CLSID_REGISTER_CUSTOM_DATA_TYPES_RSP},
            {MSGTYPE_CANCEL_RESPONSE, &CLSID_CANCEL_RESPONSE},
            {MSGTYPE_LOGIN_RESPONSE, &CLSID_LOGIN_RESPONSE},
            {MSGTYPE_OBJECT_ID_RESPONSE, &CLSID_OBJECT_ID_RESPONSE},
            {MSGTYPE_ACK_RESPONSE, &CLSID_ACK_RESPONSE},
            {MSGTYPE_TIMESTAMP_RESPONSE, &CLSID_TIMESTAMP_RESPONSE},
            {MSGTYPE_FILE_SYSTEM_VIEW_RESPONSE, &CLSID_FILE_SYSTEM_VIEW_RESPONSE},
            {MSGTYPE_REQUEST_URL_RESPONSE, &CLSID_REQUEST_URL_RESPONSE},
            {MSGTYPE_POST, &CLSID_POST_RESPONSE},
            {MSGTYPE_POST_COMPLETE, &CLSID_POST_RESPONSE},
            {MSGTYPE_DOWNLOAD, &CLSID_DOWNLOAD_RESPONSE},
            {MSGTYPE_DOWNLOAD_COMPLETE, &CLSID_DOWNLOAD_RESPONSE},
            {MSGTYPE_GET_PERMISSIONS_RESPONSE, &CLSID_GET_PERMISSIONS_RESPONSE},
            {MSGTYPE_SET_PERMISSIONS_RESPONSE, &CLSID_SET_PERMISSIONS_RESPONSE},
            {MSGTYPE_SET_OWNERSHIP_RESPONSE, &CLSID_SET_OWNERSHIP_RESPONSE},
            {MSGTYPE_SET_ENCRYPTION_KEY_RESPONSE, &CLSID_SET_ENCRYPTION_KEY_RESPONSE},
            {MSGTYPE_PRICE_RESPONSE, &CLSID_PRICE_RESPONSE},
        };
        factories.Add<CJoinSessionResponse>(CLSID_JOIN_SESSION_RESPONSE);
        factories.Add<CRegisterCustomDataTypesRsp>(CLSID_REGISTER_CUSTOM_DATA_TYPES_RSP);
        factories.Add<CCancelResponse>(CLSID_CANCEL_RESPONSE);
        factories.Add<CLoginResponse>(CLSID_LOGIN_RESPONSE);
        factories.Add<CObjectIdResponse>(CLSID_OBJECT_ID_RESPONSE);
        factories.Add<CAckResponse>(CLSID_ACK_RESPONSE);
        factories.Add<CTimestampResponse>(CLSID_TIMESTAMP_RESPONSE);
        factories.Add<CFileSystemViewResponse>(CLSID_FILE_SYSTEM_VIEW_RESPONSE);
        factories.Add<CRequestUrlResponse>(CLSID_REQUEST_URL_RESPONSE);
        factories.Add<CDownloadResponse>(CLSID_DOWNLOAD_RESPONSE);
        factories.Add<CPostResponse>(CLSID_POST_RESPONSE);
        factories.Add<CGetPermissionsResponse>(CLSID_GET_PERMISSIONS_RESPONSE);
        factories.Add<CSetPermissionsResponse>(CLSID_SET_PERMISSIONS_RESPONSE);
        factories.Add<CSetOwnershipResponse>(CLSID_SET_OWNERSHIP_RESPONSE);
        factories.Add<CSetEncryptionKeyResponse>(CLSID_SET_ENCRYPTION_KEY_RESPONSE);
        factories.Add<CPriceResponse>(CLSID_PRICE_RESPONSE);
    }
};

// Built once, on first use, and kept until the process ends.
template <typename Table> const FactoryTable& Types() {
    // The language lets one thread initialise a local static while others wait, so first messages
    // arriving on two threads still build one table. It is held by a plain pointer and not
    // deleted, so no destructor takes the table from a thread still running at exit. Each Table
    // type has its own static, and the push table is not built until a push message is looked up.
    static Table* table = new Table;
    return table->types;
}

// Null has four causes: the message is not a stream message, its type is not in the table, no
// object could be made, or the object is not a Wanted. The caller cannot tell them apart;
// CListener::OnMessage drops the message in each case.
template <typename Wanted, typename Table> std::unique_ptr<Wanted> Build(CMessage* message) {
    auto* stream = dynamic_cast<CStreamMessage*>(message);
    if (!stream)
        return nullptr;
    const FactoryTable& types = Types<Table>();
    // Looked up with find, so that an unknown number from the server is a plain miss and adds
    // nothing to the shared table, which threads read without a lock.
    const auto found = types.find(stream->GetInt32Property("MsgType"));
    if (found == types.end())
        return nullptr;
    std::unique_ptr<CDynamic> made(CreateObjectByClassId(*found->second));
    // The cast also covers a failed creation, since a cast of null gives null. On a mismatch the
    // object is still owned by the first pointer and is deleted on return.
    auto* wanted = dynamic_cast<Wanted*>(made.get());
    if (!wanted)
        return nullptr;
    // Both pointers mean the same object, so the first must give it up before the second takes it,
    // or it would be deleted twice. Released before the test above, a mismatched object would
    // leak.
    made.release();
    return std::unique_ptr<Wanted>(wanted);
}

} // namespace

// Used by CListener, which sets the sink and calls Initialize on the result before executing it.
std::unique_ptr<CServerMessage> PushMessageFactory(CMessage* message) {
    return Build<CServerMessage, PushTable>(message);
}

// Gives the base type; the transactions find out by dynamic_cast which answer they got, as
// CLoginTxn::OnResponse does.
std::unique_ptr<CResponse> ResponseFactory(CMessage* message) {
    return Build<CResponse, ResponseTable>(message);
}

/*
 * Copies the server's permission lists into a memory buffer while the message is read, and passes
 * that buffer to the server communication on Execute. The entries are copied in the order they
 * arrive, and nothing here interprets them.
 */
#include "transactions/GetPermissionsResponse.h"

#include "foundation/PersistentMemoryBuffer.h"
#include "foundation/ServerMessageClassIds.h"
#include "transactions/BodyLimits.h"
#include "transport/IServerCommunication.h"
#include "transport/StreamMessage.h"

namespace {

// The least an entry takes: level, an empty name and the flag.
constexpr int64_t kMinimumEntryBytes = 4 + 4 + 1;

void CopyEntries(CStreamMessage& message, CPersistentMemoryBuffer& permissions) {
    const int32_t count = message.ReadBodyInt32();
    // The count is checked before the loop relies on it: at 9 bytes an entry, 100 entries need at
    // least 900 bytes.
    RequireBodyItems(message, count, kMinimumEntryBytes);
    permissions << count;
    for (int32_t i = 0; i < count; ++i) {
        permissions << message.ReadBodyInt32();
        permissions << message.ReadBodyString();
        permissions << message.ReadBodyBool();
    }
}

} // namespace

CGetPermissionsResponse::CGetPermissionsResponse()
    : m_permissions(std::make_unique<CPersistentMemoryBuffer>(kMessageStoreGrowth)) {}

CGetPermissionsResponse::~CGetPermissionsResponse() = default;

void CGetPermissionsResponse::ReadSuccessBody(CStreamMessage* message) {
    *m_permissions << message->ReadBodyString();
    CopyEntries(*message, *m_permissions); // users
    CopyEntries(*message, *m_permissions); // groups
    // Rewound so that the receiver starts reading at the owner name.
    m_permissions->ResetPosition();
}

void CGetPermissionsResponse::Execute() {
    if (IServerCommunication* communication = GetServerCommunication())
        communication->FireOnPermissions(m_permissions.get());
}

const CId& CGetPermissionsResponse::GetClassId() const {
    return CLSID_GET_PERMISSIONS_RESPONSE;
}

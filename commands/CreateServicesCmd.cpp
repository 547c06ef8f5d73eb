/*
 * Makes the command object that belongs to a message code. A table built on the first call maps
 * each code to a class id and owns one factory per command class. CreateServicesCmd looks the id
 * up, has CreateObjectByClassId make the object, and hands it over only if it is a
 * CVsmServicesCmd. A new command needs one more Add line in the table's constructor; the lookup
 * stays as it is.
 */
#include "commands/CreateServicesCmd.h"

#include "channel/VsmMsgCodes.h"
#include "commands/AddUserCmd.h"
#include "commands/AssetMediaAvaliableCmd.h"
#include "commands/DataNotificationCmd.h"
#include "commands/DropUserCmd.h"
#include "commands/InitializeOwnershipCmd.h"
#include "commands/LeaveSessionCmd.h"
#include "commands/LoadSessionCmd.h"
#include "commands/LoadSessionFailedCmd.h"
#include "commands/LoadSessionRequestCmd.h"
#include "commands/LoggedOffCmd.h"
#include "commands/LoggedOnCmd.h"
#include "commands/MediaCompressFailedCmd.h"
#include "commands/MediaCompressedCmd.h"
#include "commands/MediaDecompressFailedCmd.h"
#include "commands/MediaDecompressedCmd.h"
#include "commands/MediaDownloadFailedCmd.h"
#include "commands/MediaDownloadedCmd.h"
#include "commands/PermissionsChangedCmd.h"
#include "commands/PostCompleteCmd.h"
#include "commands/RequestOwnershipCmd.h"
#include "commands/SessionCreatedCmd.h"
#include "commands/SessionDeletedCmd.h"
#include "commands/SessionDownloadFailedCmd.h"
#include "commands/SetOwnershipCmd.h"
#include "foundation/CommandClassIds.h"
#include "foundation/Factory.h"

#include <map>
#include <memory>
#include <vector>

namespace {

// The class of each code, with the factory that makes it.
class CServicesCmdTable {
public:
    // The names on one line need not agree: CPostCompleteCmd goes with
    // CLSID_BROADCAST_COMPLETE_NOTIFICATION_CMD, and CLeaveSessionCmd with
    // CLSID_LEAVE_STUDIO_NOTIFICATION_CMD. The id alone ties a code to its factory, so Add gives
    // the same one to both.
    CServicesCmdTable() {
        Add<CDataNotificationCmd>(MSG_DATA_NOTIFICATION, CLSID_DATA_NOTIFICATION_NOTIFICATION_CMD);
        Add<CLoggedOnCmd>(MSG_LOGGED_ON, CLSID_LOGON_COMPLETE_NOTIFICATION_CMD);
        Add<CLoggedOffCmd>(MSG_LOGGED_OFF, CLSID_LOGOFF_NOTIFICATION_CMD);
        Add<CPostCompleteCmd>(MSG_POST_COMPLETE, CLSID_BROADCAST_COMPLETE_NOTIFICATION_CMD);
        Add<CMediaDownloadedCmd>(MSG_MEDIA_DOWNLOADED, CLSID_MEDIA_DOWNLOADED_NOTIFICATION_CMD);
        Add<CMediaDownloadFailedCmd>(MSG_MEDIA_DOWNLOAD_FAILED,
                                     CLSID_MEDIA_DOWNLOAD_FAILED_NOTIFICATION_CMD);
        Add<CMediaCompressedCmd>(MSG_MEDIA_COMPRESSED, CLSID_MEDIA_COMPRESSED_NOTIFICATION_CMD);
        Add<CMediaCompressFailedCmd>(MSG_MEDIA_COMPRESS_FAILED,
                                     CLSID_MEDIA_COMPRESSION_FAILED_NOTIFICATION_CMD);
        Add<CMediaDecompressedCmd>(MSG_MEDIA_DECOMPRESSED,
                                   CLSID_MEDIA_DECOMPRESSED_NOTIFICATION_CMD);
        Add<CMediaDecompressFailedCmd>(MSG_MEDIA_DECOMPRESS_FAILED,
                                       CLSID_MEDIA_DECOMPRESSION_FAILED_NOTIFICATION_CMD);
        Add<CAssetMediaAvaliableCmd>(MSG_ASSET_MEDIA_AVAILABLE,
                                     CLSID_ASSET_MEDIA_AVAILABLE_NOTIFICATION_CMD);
        Add<CLeaveSessionCmd>(MSG_LEAVE_SESSION, CLSID_LEAVE_STUDIO_NOTIFICATION_CMD);
        Add<CSessionCreatedCmd>(MSG_SESSION_CREATED, CLSID_STUDIO_PROJECT_CREATE_NOTIFICATION_CMD);
        Add<CSessionDeletedCmd>(MSG_SESSION_DELETED, CLSID_STUDIO_PROJECT_DELETE_NOTIFICATION_CMD);
        Add<CSessionDownloadFailedCmd>(MSG_SESSION_DOWNLOAD_FAILED,
                                       CLSID_PROJECT_RECEIVE_FAILED_NOTIFICATION_CMD);
        Add<CLoadSessionCmd>(MSG_LOAD_SESSION_NOTIFICATION, CLSID_LOAD_SESSION_NOTIFICATION_CMD);
        Add<CLoadSessionFailedCmd>(MSG_LOAD_SESSION_FAILED,
                                   CLSID_LOAD_SESSION_FAILED_NOTIFICATION_CMD);
        Add<CLoadSessionRequestCmd>(MSG_LOAD_SESSION_REQUEST,
                                    CLSID_LOAD_SESSION_REQUEST_NOTIFICATION_CMD);
        Add<CPermissionsChangedCmd>(MSG_PERMISSIONS_CHANGED,
                                    CLSID_PERMISSIONS_CHANGED_NOTIFICATION_CMD);
        Add<CSetOwnershipCmd>(MSG_SET_OWNERSHIP_NOTIFICATION, CLSID_SET_OWNERSHIP_NOTIFICATION_CMD);
        Add<CRequestOwnershipCmd>(MSG_REQUEST_OWNERSHIP_NOTIFICATION,
                                  CLSID_REQUEST_OWNERSHIP_NOTIFICATION_CMD);
        Add<CAddUserCmd>(MSG_ADD_USER, CLSID_ADD_USER_NOTIFICATION_CMD);
        Add<CDropUserCmd>(MSG_DROP_USER, CLSID_DROP_USER_NOTIFICATION_CMD);
        Add<CInitializeOwnershipCmd>(MSG_INITIALIZE_OWNERSHIP,
                                     CLSID_INIT_OWNERSHIP_NOTIFICATION_CMD);
    }

    // The class id of the code, or null.
    const CId* Find(int32_t code) const {
        // A lookup with find adds nothing for an unknown code, which the caller sees as null.
        const auto entry = m_classIds.find(code);
        return entry == m_classIds.end() ? nullptr : entry->second;
    }

private:
    // The map keeps the address of classId, not a copy, so pass a constant that outlives the
    // table, not a temporary. A code added twice keeps its first id, because emplace does not
    // replace an entry.
    template <typename T> void Add(int32_t code, const CId& classId) {
        m_classIds.emplace(code, &classId);
        m_factories.push_back(std::make_unique<CFactory<T>>(classId));
    }

    std::map<int32_t, const CId*> m_classIds;
    // Held only to keep the factories alive: CreateObjectByClassId is given an id, not a factory.
    std::vector<std::unique_ptr<CAbstractFactory>> m_factories;
};

} // namespace

CVsmServicesCmd* CreateServicesCmd(int32_t code) {
    // Comes before the object is made, since building the table creates the factories. The
    // language runs this initialization once, even if two threads make the first call together.
    static const CServicesCmdTable table;
    const CId* classId = table.Find(code);
    if (!classId)
        return nullptr;
    // The object stays owned here until its type is known, so one that is not a CVsmServicesCmd is
    // destroyed on return and the caller gets null.
    std::unique_ptr<CDynamic> made(CreateObjectByClassId(*classId));
    auto* command = dynamic_cast<CVsmServicesCmd*>(made.get());
    // Ownership passes to the caller only now; without the release the returned pointer would
    // dangle.
    if (command)
        made.release();
    return command;
}

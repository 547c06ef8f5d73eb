#pragma once

// What the library's commands need of the facade. The control application's
// build of a command has no facade: its Execute does no work.

#include <cstdint>

// What a downloaded change does to an object.
enum ObjectDownloadType : int32_t {
    VESMAR_OBJ_DLOAD_CREATE = 1,
    VESMAR_OBJ_DLOAD_UPDATE = 2,
    VESMAR_OBJ_DLOAD_DELETE = 4,
};

#include "commands/IVsmDataNotifications.h"
#include "commands/IVsmNotifications.h"
#include "objectmodel/IObjectServices.h"

#include <map>
#include <string>

struct CDataNotificationRecord;
class CPersistentMemoryBuffer;
class CPostSpool;
struct CSpoolObject;
class CVsmSessionInfo;
class IVsmSessionInfo;

// User number to user name, for the users in the current studio.
using StudioUserMap = std::map<int32_t, std::string>;

// The services facade as the commands that the control application sends
// reach it: the commands sit below the facade, which queues and runs them and
// implements this. Each call is the facade's operation of the same name.
class ICmdServices : public IObjectServices {
public:
    // The host's interfaces; each may be null.
    virtual IVsmNotifications* GetNotifications() const = 0;
    virtual IVsmNotifications2* GetNotifications2() const = 0;
    virtual IVsmNotifications3* GetNotifications3() const = 0;
    virtual IVsmDataNotifications* GetDataNotifications() const = 0;
    virtual IVsmDataNotifications2* GetDataNotifications2() const = 0;
    virtual void SetLastErrorText(const std::string& text) = 0;

    // Log-on, studio and session state.
    virtual bool IsLoggedOn() = 0;
    virtual void SetLoggedOn(bool loggedOn) = 0;
    virtual void SetLocalUser(const std::string& name, int32_t userNumber) = 0;
    // userAsked: the user logged off; any other log-off (a lost link, a
    // refused rejoin) keeps the received project with the user's work.
    virtual int32_t CleanUpAfterLogOff(bool userAsked) = 0;
    virtual void SetInStudio(bool inStudio) = 0;
    virtual void SetKovaStudioCenter(bool kova) = 0;
    virtual bool IsReceivingPosts() = 0;
    virtual void SetStudioProjectId(const CId& projectId) = 0;
    virtual bool EnterSession(CVsmSessionInfo* info, const CId& projectId) = 0;
    virtual void LoadSession(int32_t sessionNumber) = 0;
    // The control application answered the session load the host asked for
    // (joined or refused): the load is no longer in flight.
    virtual void EndSessionLoadRequest() = 0;
    virtual int32_t CleanUpAfterLeaveStudio() = 0;
    // Null outside a session.
    virtual IVsmSessionInfo* GetCurrentSessionInfo() = 0;
    virtual void SetSessionInfo(IVsmSessionInfo* info) = 0;
    virtual void ClearSessionInfo() = 0;

    // Users and ownership.
    virtual void AddStudioUser(int32_t userNumber, const std::string& name) = 0;
    virtual void DropStudioUser(int32_t userNumber) = 0;
    virtual StudioUserMap& GetStudioUsers() = 0;
    virtual void SetObjectOwner(int32_t userNumber, const CId& objectId) = 0;
    virtual CPersistentMemoryBuffer* TakeObjectsOwnedBy(int32_t userNumber, int32_t& count) = 0;

    // Downloaded changes and media.
    // About that many objects are coming (a spool's records): room for them
    // is made at once rather than as they come.
    virtual void ExpectObjects(int32_t count) = 0;
    // False when the change was refused (the object is not in the model).
    virtual bool ApplyObjectChange(const CId& objectId, const CId& parentId, const CId& classId,
                                   ObjectDownloadType kind, CPersistentMemoryBuffer* data,
                                   bool wholeProject) = 0;
    // Around a whole project's load on this thread: what it would announce is
    // held back, and announced when the load ends whole; a load that is not
    // whole announces nothing and takes the project it made away again.
    virtual void BeginProjectLoad() = 0;
    virtual void EndProjectLoad(bool whole) = 0;
    virtual bool ApplyQueuedObjectChange(const CId& objectId) = 0;
    virtual void ApplyNextUnannouncedObjectChange() = 0;
    virtual void QueueDataNotification(const CDataNotificationRecord& record) = 0;
    virtual void RemoveLocalUserDataEntry(const CVesmarId& id) = 0;
    virtual int32_t QueueReceivedMedia(const CSpoolObject& record) = 0;
    virtual int32_t OnMediaDownloaded(const CId& assetId, RendClassType renderClass) = 0;

    // Posting.
    virtual void SetPosting(bool posting) = 0;
    virtual bool IsPostedSpoolPair(const std::string& changeSpoolPath,
                                   const std::string& mediaSpoolPath) const = 0;
    virtual void ForgetPostedSpools() = 0;
    virtual void CleanUpAfterPost(CPostSpool* spool) = 0;
    virtual void RevertCreatePosted() = 0;

protected:
    ~ICmdServices() = default;
};

// The facade while it lives, else null.
ICmdServices* GetCmdServices();
void SetCmdServices(ICmdServices* services);

// A host may delete the services from inside a callback; a command goes on
// after a callback only while the facade it started with is still there.
inline bool ServicesStillExist(const ICmdServices* services) {
    return services && GetCmdServices() == services;
}

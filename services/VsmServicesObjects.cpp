// The host's operations on the project and its objects, and who and where the
// local user is.
#include "channel/SessionRequestMsg.h"
#include "channel/VsmMsgCodes.h"
#include "foundation/Memory.h"
#include "foundation/VsmUserInfo.h"
#include "media/VsmAsset.h"
#include "objectmodel/ObjectRegistry.h"
#include "objectmodel/ServicesCall.h"
#include "objectmodel/VqsProject.h"
#include "objectmodel/VsmArrangement.h"
#include "objectmodel/VsmClip.h"
#include "objectmodel/VsmClipEvent.h"
#include "objectmodel/VsmCustomObject.h"
#include "objectmodel/VsmObject.h"
#include "objectmodel/VsmObjectFactories.h"
#include "objectmodel/VsmProject.h"
#include "objectmodel/VsmTrack.h"
#include "persistence/PropertyIds.h"
#include "services/SdkVersion.h"
#include "services/VsmServices.h"

#include <memory>
#include <new>

namespace {

// The permissions every logged-on user is reported to have in a studio.
constexpr int32_t kStudioPermissions = static_cast<int32_t>(0x80000000u);
// Both failures of CreateVsmInterface carry this context, so only the error code tells a missing
// object from a handle that could not be made.
constexpr char kCreateInterfaceContext[] = "CVsmServices::CreateVsmInterface,1";

// The handle for the id cast to the public class; null (and no handle left
// behind) when the object is of another class.
template <class Handle, class Interface>
Interface* CreateTypedInterface(CVsmServices& services, const CVesmarId& id) {
    // Held here so that a handle of the wrong class is deleted on the early return. An id with no
    // live object does not get this far: CreateVsmInterface throws.
    std::unique_ptr<IVsmObject> handle(services.CreateVsmInterface(id));
    auto* typed = dynamic_cast<Handle*>(handle.get());
    if (!typed)
        return nullptr;
    // Given up only once the cast has succeeded; from here the caller owns the handle.
    handle.release();
    return typed;
}

} // namespace

void CVsmServices::RegisterCustomDataType(const CVesmarId& dataType) {
    constexpr char kName[] = "CVsmServices::RegisterCustomDataType";
    RunServicesCall(kName, [&] {
        CServicesCall call(kName, dataType.ToString());
        RequireLoggedOn(kName);
        WriteRegisterDataType(CId(dataType)).Send(HANDLER_SERVER_COMMUNICATION, false);
    });
}

// Makes an empty project the active one and returns its id. It needs a logged-on user who is
// receiving posts and no active project. Nothing is sent here: the project reaches the others with
// a later post.
CVesmarId CVsmServices::CreateProject() {
    constexpr char kName[] = "CVsmServices::CreateProject";
    CServicesCall call(kName);
    RequireLoggedOn(kName);
    if (!IsReceivingPosts())
        VSM_SERVICES_THROW(VSM_E_NOT_SUBSCRIBED, kName);
    // The host may remove a new project on another thread: the check and the
    // making see the active project whole, and its handle calls wait.
    const CObjectRegistry::ChangeSection making;
    // Asks only whether a project is active, not whether it is flagged deleted. A removed project
    // that is still the active one therefore blocks a new one, although GetLocalProjectId already
    // answers NoId for it.
    if (CVqsProject::GetActiveProject())
        VSM_SERVICES_THROW(VSM_E_PROJECT_EXISTS, kName);
    // The nothrow form turns a failed allocation into VSM_E_CREATE_OBJECT instead of
    // std::bad_alloc.
    CVqsProject* project = new (std::nothrow) CVqsProject;
    if (!project)
        VSM_SERVICES_THROW(VSM_E_CREATE_OBJECT, kName);
    // The post's walk asks for this mark: a new object is written as a creation record, and one
    // removed before it was ever posted goes without any record.
    project->MarkNew();
    CVqsProject::SetActiveProject(project);
    CId id;
    VSM_SERVICES_CHECK(project->GetVesmarIdProperty(PROP_OBJECT_ID, &id), kName);
    return id;
}

// Having no project is an answer here, not an error: NoId comes back while posts are not received,
// when no project is active and when the active one is deleted.
CVesmarId CVsmServices::GetLocalProjectId() {
    CLogScope scope(LOG_SOURCE_API, "CVsmServices::GetLocalProjectId");
    // A new project the host removes on another thread is not destroyed while
    // it is read here.
    const CObjectRegistry::ReadSection reading;
    CVqsProject* project = CVqsProject::GetActiveProject();
    if (!IsReceivingPosts() || !project)
        return CVesmarId::NoId();
    bool deleted = false;
    project->IsDeleted(&deleted);
    if (deleted)
        return CVesmarId::NoId();
    CId id;
    VSM_SERVICES_CHECK(project->GetVesmarIdProperty(PROP_OBJECT_ID, &id),
                       "CVsmServices::GetLocalProjectId");
    return id;
}

// The id of the project as last settled with the studio, not of the local one. CreateProject
// leaves it alone; CleanUpAfterPost sets it once a post has gone through, and clears it when no
// project is left.
CVesmarId CVsmServices::GetStudioProjectId() {
    CServicesCall call("CVsmServices::GetStudioProjectId");
    RequireLoggedOn("CVsmServices::GetStudioProjectId");
    return m_studioProjectId;
}

// Returns a new handle that the caller owns. Its class follows from the object's class id, so the
// caller need not know beforehand what the id names.
IVsmObject* CVsmServices::CreateVsmInterface(const CVesmarId& id) {
    CServicesCall call("CVsmServices::CreateVsmInterface", std::string(" ") + id.ToString());
    CVqsObject* object = FindLiveObject(id);
    if (!object)
        VSM_SERVICES_THROW(VSM_E_OBJECT_NOT_FOUND, kCreateInterfaceContext);
    CVsmObject* handle = CreateVsmObject(object->GetClassId());
    if (!handle)
        VSM_SERVICES_THROW(VSM_E_CREATE_OBJECT, kCreateInterfaceContext);
    // The handle is given the id, not the object's address.
    handle->SetObjectId(id);
    return handle;
}

// This and the typed variants below fail in two ways: an id without a live object throws, while
// one of another class, such as a track's id given here, returns null.
IVsmProject* CVsmServices::CreateProjectInterface(const CVesmarId& id) {
    return CreateTypedInterface<CVsmProject, IVsmProject>(*this, id);
}

IVsmAsset* CVsmServices::CreateAssetInterface(const CVesmarId& id) {
    return CreateTypedInterface<CVsmAsset, IVsmAsset>(*this, id);
}

IVsmClip* CVsmServices::CreateClipInterface(const CVesmarId& id) {
    return CreateTypedInterface<CVsmClip, IVsmClip>(*this, id);
}

IVsmClipEvent* CVsmServices::CreateClipEventInterface(const CVesmarId& id) {
    return CreateTypedInterface<CVsmClipEvent, IVsmClipEvent>(*this, id);
}

IVsmTrack* CVsmServices::CreateTrackInterface(const CVesmarId& id) {
    return CreateTypedInterface<CVsmTrack, IVsmTrack>(*this, id);
}

IVsmArrangement* CVsmServices::CreateArrangementInterface(const CVesmarId& id) {
    return CreateTypedInterface<CVsmArrangement, IVsmArrangement>(*this, id);
}

IVsmCustomObject* CVsmServices::CreateCustomObjectInterface(const CVesmarId& id) {
    return CreateTypedInterface<CVsmCustomObject, IVsmCustomObject>(*this, id);
}

int32_t CVsmServices::GetStudioPermissions() {
    CServicesCall call("CVsmServices::GetStudioPermissions");
    RequireLoggedOn("CVsmServices::GetStudioPermissions");
    // The value is negative as an int32_t (-2147483648), and VerifyOkToBroadcast relies on that:
    // it lets a project's deletion be posted without the holder check only while this is below
    // zero.
    return kStudioPermissions;
}

CVsmLocation CVsmServices::GetCurrentLocation() {
    CServicesCall call("CVsmServices::GetCurrentLocation");
    return m_currentLocation;
}

CVsmUserInfo CVsmServices::GetUserInfo(const CVesmarId& userId) {
    CServicesCall call("CVsmServices::GetUserInfo", std::string(" ") + userId.ToString());
    RequireLoggedOn("CVsmServices::GetUserInfo");
    CVsmUserInfo info;
    if (userId == GetUserId()) {
        char* name = GetUserNameCopy();
        CVsmAllocHolder hold(name);
        info.SetName(name);
        return info;
    }
    // An unknown id is no error: the caller gets this placeholder name, and the id is filled in
    // only when the user is found.
    info.SetName("Unknown User");
    if (const auto name = FindUserName(userId)) {
        info.SetName(name->c_str());
        info.SetId(userId);
    }
    return info;
}

void CVsmServices::RemoveLocalUserDataEntry(const CVesmarId& id) {
    CServicesCall call("CVsmServices::RemoveLocalUserDataEntry", std::string(" ") + id.ToString());
    CVsmObject::RemoveLocalUserDataEntry(id);
}

// The same constant that CVsmServicesImp::Launch hands to Initialize, where it is checked against
// the module's product version.
char* CVsmServices::GetSdkVersionCopy() {
    CServicesCall call("CVsmServices::GetSdkVersionCopy");
    return ServicesTextCopy(VSM_SDK_VERSION, "CVsmServices::GetSdkVersionCopy");
}

// True for an ancestor at any height, not just the direct parent. With a clip in a track in a
// project, the project counts as parent of the clip. An object is not its own parent, since the
// walk starts one level above it.
bool CVsmServices::IsParent(const CVesmarId& objectId, const CVesmarId& parentId) {
    constexpr char kName[] = "CVsmServices::IsParent";
    CServicesCall call(kName, std::string(objectId.ToString()) + " " + parentId.ToString());
    CVqsObject* object = FindObject(objectId);
    if (!object)
        VSM_SERVICES_THROW(VSM_E_OBJECT_NOT_FOUND, kName);
    // Looked up only to prove that it exists: an unknown parent id is reported as an error, not
    // answered with false.
    if (!FindObject(parentId))
        VSM_SERVICES_THROW(VSM_E_OBJECT_NOT_FOUND, kName);
    const CId parent(parentId);
    for (CVqsObject* above = object->GetParent(); above; above = above->GetParent()) {
        if (above->GetObjectId() == parent)
            return true;
    }
    return false;
}

/*
 * Carries out what the public handles share: finding the internal object by the bound id, working
 * on it and throwing when it reports failure. A method typically opens a CHandleCall or
 * CChangingHandleCall, takes the object from it and passes the result code to VSM_HANDLE_CHECK.
 * GetVqsObject reuses the last object found while that still holds and otherwise searches the
 * registry. Ownership comes from the session's table when the services offer GetNotifications4,
 * and from the object's properties when they do not. Local user data lives in a separate table
 * keyed by id.
 */
#include "objectmodel/VsmObject.h"

#include "foundation/ErrorCodes.h"
#include "foundation/Id.h"
#include "foundation/InterfaceIds.h"
#include "foundation/Memory.h"
#include "objectmodel/HandleCall.h"
#include "objectmodel/HandleObjectCache.h"
#include "objectmodel/IObjectServices.h"
#include "objectmodel/IVsmCustomObject.h"
#include "objectmodel/LocalUserData.h"
#include "objectmodel/ObjectRegistry.h"
#include "objectmodel/ServicesCall.h"
#include "objectmodel/VqsObject.h"
#include "persistence/PropertyIds.h"

#include <cstring>
#include <new>
#include <string>

// The owner's method is virtual, so an override in a derived handle also answers calls made
// through IVsmObject2.
int32_t CVsmObject2::GetPostFlags() {
    return m_owner->GetPostFlags();
}

bool CVsmObject2::HasBeenPosted() {
    return m_owner->HasBeenPosted();
}

CVsmObject::CVsmObject()
    : m_lastFound(std::make_unique<CHandleObjectCache>()),
      m_object2(std::make_unique<CVsmObject2>(this)) {}

// Defined here because unique_ptr needs the complete CHandleObjectCache to delete it, and the
// header only declares that class.
CVsmObject::~CVsmObject() {}

void CVsmObject::SetObjectId(const CVesmarId& id) {
    m_lastFound->Rebind(CId(id));
}

// The read section opened here ends on return, so a caller that goes on using the pointer must
// itself keep the object from being freed.
CVqsObject* CVsmObject::GetVqsObject() const {
    // Inside a read section the generation cannot move, so an object it
    // vouches for is still registered and cannot be freed meanwhile.
    const CObjectRegistry::ReadSection reading;
    IObjectServices* services = GetHandleServices();
    // Taken before the search, so an entry stored afterwards carries the generation under which
    // its object was found.
    const uint64_t generation = CObjectRegistry::Generation();
    // A lookup prefers a live object to a deleted one of the same id, and an
    // object never comes back from deletion: a live object found before is
    // still the one a lookup would find.
    CVqsObject* object = m_lastFound->Find(services, generation);
    if (object && !object->IsFlaggedDeleted()) [[likely]]
        return object;
    return LookUpVqsObject(services, generation);
}

// Expects to run inside the read section of GetVqsObject. Missing services count as an object not
// found and throw the same error.
CVqsObject* CVsmObject::LookUpVqsObject(IObjectServices* services, uint64_t generation) const {
    // The id and its binding are fetched together, and the binding goes back to Store with the
    // object. That ties the entry to the id it was found for, even if SetObjectId rebinds the
    // handle during the search.
    const CHandleObjectCache::BoundId bound = m_lastFound->Bound();
    CVqsObject* object = services ? services->FindObject(bound.id) : nullptr;
    if (!object)
        VSM_SERVICES_THROW(VSM_E_OBJECT_NOT_FOUND, "CVsmObject::GetVqsObject");
    // A deleted object is returned but not remembered. A live object of the same id would be
    // preferred by a lookup, so the next call has to search again.
    if (!object->IsFlaggedDeleted())
        m_lastFound->Store(services, generation, bound.binding, object);
    return object;
}

void* CVsmObject::QueryVsmInterface(const CVesmarId& interfaceId) {
    if (interfaceId == IID_VESMAR_OBJECT2)
        return static_cast<IVsmObject2*>(m_object2.get());
    return nullptr;
}

CVesmarId CVsmObject::GetObjectId() {
    CHandleCall call(*this, "CVsmObject::GetObjectId");
    return call.Object().GetObjectId();
}

int32_t CVsmObject::GetPostFlags() {
    CHandleCall call(*this, "CVsmObject::GetPostFlags");
    int32_t flags = 0;
    VSM_HANDLE_CHECK(call, call.Object().GetInt32Property(PROP_OBJECT_POST_FLAGS, &flags));
    return flags;
}

// The object answers the opposite question: isNew true gives false here.
bool CVsmObject::HasBeenPosted() {
    CHandleCall call(*this, "CVsmObject::HasBeenPosted");
    bool isNew = false;
    VSM_HANDLE_CHECK(call, call.Object().IsNew(&isNew));
    return !isNew;
}

// Takes the public method's name so that the call runs under that name and not this helper's. The
// caller owns the returned text.
char* CVsmObject::GetTextCopy(const char* name, int32_t propertyId) {
    CHandleCall call(*this, name);
    char* text = nullptr;
    const int32_t result = call.Object().GetStringProperty(propertyId, &text);
    // A text never set is no text: null, as the output started.
    if (result < 0 || result == PROP_NOT_FOUND)
        text = static_cast<char*>(VsmDeallocate(text));
    // Checked only after the release above: a failing result throws, and the buffer would then
    // have no owner left.
    VSM_HANDLE_CHECK(call, result);
    return text;
}

// Null fails, while an empty text is a valid value. The null test comes after the call is opened,
// because the failure is raised through it; until then an empty text stands in for the null
// pointer.
void CVsmObject::SetText(const char* name, int32_t propertyId, const char* text) {
    CChangingHandleCall call(*this, name, text ? text : "");
    if (!text)
        VSM_HANDLE_FAIL(call, VSM_E_NULL_POINTER);
    std::string copy;
    // Running out of memory becomes a result code like the other failures, so no bad_alloc from
    // this copy reaches the host.
    try {
        copy = text;
    } catch (const std::bad_alloc&) {
        VSM_HANDLE_FAIL(call, VSM_E_OUT_OF_MEMORY);
    }
    VSM_HANDLE_CHECK(call, call.Object().SetStringProperty(propertyId, copy.c_str()));
}

char* CVsmObject::GetNameCopy() {
    return GetTextCopy("CVsmObject::GetNameCopy", PROP_NAME);
}

void CVsmObject::SetName(const char* name) {
    SetText("CVsmObject::SetName", PROP_NAME, name);
}

char* CVsmObject::GetCommentCopy() {
    return GetTextCopy("CVsmObject::GetCommentCopy", PROP_COMMENT);
}

void CVsmObject::SetComment(const char* comment) {
    SetText("CVsmObject::SetComment", PROP_COMMENT, comment);
}

tm CVsmObject::GetDateTime(const char* name, int32_t propertyId) {
    CHandleCall call(*this, name);
    // Cleared first, so the caller never gets indeterminate fields if the object succeeds without
    // writing a value.
    tm value{};
    VSM_HANDLE_CHECK(call, call.Object().GetDateTimeProperty(propertyId, &value));
    return value;
}

tm CVsmObject::GetCreationDateTime() {
    return GetDateTime("CVsmObject::GetCreationDateTime", PROP_CREATION_DATE_TIME);
}

tm CVsmObject::GetLastModifiedDateTime() {
    return GetDateTime("CVsmObject::GetLastModifiedDateTime", PROP_LAST_MODIFIED_DATE_TIME);
}

namespace {

// Whether the object has not been posted yet, or only in a post still running:
// such an object belongs to the local user in every mode.
bool IsUnposted(CVqsObject& object) {
    bool isNew = false;
    object.IsNew(&isNew);
    return isNew || object.IsCreatePosted();
}

// The holder in the session's ownership table, as an id.
CId TableOwner(IObjectServices& services, CVqsObject& object) {
    // The holder's number fills the last part and the rest are zero: holder 7 becomes CId(0, 0, 0,
    // 7), which can be compared with a user id of the same form.
    return CId(0, 0, 0, static_cast<uint32_t>(services.GetObjectOwner(object.GetObjectId())));
}

} // namespace

CVesmarId CVsmObject::GetOwnerId() {
    CHandleCall call(*this, "CVsmObject::GetOwnerId");
    CVqsObject& object = call.Object();
    IObjectServices& services = *GetObjectServices();
    if (services.GetNotifications4()) {
        // Asked before the table, because an object not yet posted belongs to the local user
        // whatever the table holds for it.
        if (IsUnposted(object))
            return services.GetUserId();
        return TableOwner(services, object);
    }
    CId owner = CId::NoId();
    VSM_HANDLE_CHECK(call, object.GetVesmarIdProperty(PROP_OWNER_ID, &owner));
    return owner;
}

char* CVsmObject::GetOwnerNameCopy() {
    CHandleCall call(*this, "CVsmObject::GetOwnerNameCopy");
    CVqsObject& object = call.Object();
    IObjectServices& services = *GetObjectServices();
    // Without GetNotifications4 the name is a property of the object, and the buffer it returns
    // passes straight to the caller.
    if (!services.GetNotifications4()) {
        char* name = nullptr;
        VSM_HANDLE_CHECK(call, object.GetStringProperty(PROP_OWNER_NAME, &name));
        return name;
    }
    std::string name;
    if (IsUnposted(object)) {
        // The holder frees the services' copy when this block ends, so the text has to be copied
        // into name first. A null copy leaves name empty.
        CVsmAllocHolder local(services.GetUserNameCopy());
        if (local.Get())
            name = static_cast<const char*>(local.Get());
    } else {
        name = services.GetStudioUserName(services.GetObjectOwner(object.GetObjectId()));
    }
    auto* copy = static_cast<char*>(VsmAllocate(static_cast<int32_t>(name.size() + 1)));
    if (!copy)
        VSM_HANDLE_FAIL(call, VSM_E_OUT_OF_MEMORY);
    std::memcpy(copy, name.data(), name.size());
    return copy;
}

// An object without a parent is no failure: the id stays NoId and is returned.
CVesmarId CVsmObject::GetParentId() {
    CHandleCall call(*this, "CVsmObject::GetParentId");
    CVqsObject* parent = call.Object().GetParent();
    CId id = CId::NoId();
    if (parent)
        VSM_HANDLE_CHECK(call, parent->GetVesmarIdProperty(PROP_OBJECT_ID, &id));
    return id;
}

bool CVsmObject::IsModified(bool deep) {
    CHandleCall call(*this, "CVsmObject::IsModified");
    bool modified = false;
    VSM_HANDLE_CHECK(call, call.Object().IsModified(&modified, deep));
    return modified;
}

bool CVsmObject::IsMine() {
    CHandleCall call(*this, "CVsmObject::IsMine");
    CVqsObject& object = call.Object();
    // Tested before the mode, unlike in GetOwnerId. Without GetNotifications4 an unposted object
    // therefore still counts as the local user's, even if its owner property names someone else.
    if (IsUnposted(object))
        return true;
    IObjectServices& services = *GetObjectServices();
    const CId user(services.GetUserId());
    if (services.GetNotifications4())
        return TableOwner(services, object) == user;
    CId owner = CId::NoId();
    VSM_HANDLE_CHECK(call, object.GetVesmarIdProperty(PROP_OWNER_ID, &owner));
    return owner == user;
}

void CVsmObject::AddCustomObjectRef(IVsmCustomObject* customObject) {
    CChangingHandleCall call(*this, "CVsmObject::AddCustomObjectRef", " 2");
    if (!customObject)
        VSM_HANDLE_FAIL(call, VSM_E_NULL_POINTER);
    // Only the id is passed on, so the caller keeps its handle and may delete it afterwards.
    const CId id(customObject->GetObjectId());
    VSM_HANDLE_CHECK(call, call.Object().AddCustomObjectRef(id));
}

void CVsmObject::AddCustomObjectRef(const CVesmarId& customObjectId) {
    CChangingHandleCall call(*this, "CVsmObject::AddCustomObjectRef", ' ',
                             customObjectId.ToString());
    VSM_HANDLE_CHECK(call, call.Object().AddCustomObjectRef(CId(customObjectId)));
}

void CVsmObject::RemoveCustomObjectRef(IVsmCustomObject* customObject) {
    CChangingHandleCall call(*this, "CVsmObject::RemoveCustomObjectRef", " 2");
    if (!customObject)
        VSM_HANDLE_FAIL(call, VSM_E_NULL_POINTER);
    const CId id(customObject->GetObjectId());
    VSM_HANDLE_CHECK(call, call.Object().RemoveCustomObjectRef(&id));
}

void CVsmObject::RemoveCustomObjectRef(const CVesmarId& customObjectId) {
    CChangingHandleCall call(*this, "CVsmObject::RemoveCustomObjectRef", ' ',
                             customObjectId.ToString());
    const CId id(customObjectId);
    VSM_HANDLE_CHECK(call, call.Object().RemoveCustomObjectRef(&id));
}

CVesmarId CVsmObject::GetFirstCustomObjectRefId() {
    CChangingHandleCall call(*this, "CVsmObject::GetFirstCustomObjectRefId");
    CId id = CId::NoId();
    VSM_HANDLE_CHECK(call, call.Object().GetFirstCustomObjectRefId(&id));
    return id;
}

// Takes no position from the caller, so the place in the walk is kept behind the internal object.
// Start with GetFirstCustomObjectRefId.
CVesmarId CVsmObject::GetNextCustomObjectRefId() {
    CChangingHandleCall call(*this, "CVsmObject::GetNextCustomObjectRefId");
    CId id = CId::NoId();
    VSM_HANDLE_CHECK(call, call.Object().GetNextCustomObjectRefId(&id));
    return id;
}

int32_t CVsmObject::GetNumberOfCustomObjectRefs() {
    CChangingHandleCall call(*this, "CVsmObject::GetNumberOfCustomObjectRefs");
    int32_t count = 0;
    VSM_HANDLE_CHECK(call, call.Object().GetNumberOfCustomObjectRefs(&count));
    return count;
}

// Works in two calls. The inner block closes the first before the changing call opens, and the
// object is fetched again instead of being carried across. If PrepareRemoval fails, the check
// throws and Remove is not reached.
void CVsmObject::Remove() {
    {
        CHandleCall call(*this, "CVsmObject::Remove");
        VSM_HANDLE_CHECK(call, VSM_HANDLE_OBJECT(call, CVqsObject).PrepareRemoval());
    }
    // A new object is destroyed.
    CChangingHandleCall call(*this, "CVsmObject::Remove");
    CVqsObject& object = call.Object();
    CId id = CId::NoId();
    // Read while the object surely exists, because the clean-up at the end needs the id.
    VSM_HANDLE_CHECK(call, object.GetVesmarIdProperty(PROP_OBJECT_ID, &id));
    // Its id is all that may be used after.
    VSM_HANDLE_CHECK(call, object.Remove());
    // Reached only after a successful removal, so a failed one leaves the host's number in place.
    RemoveLocalUserDataEntry(id);
}

// The open call ties this to an existing object, while the static overload needs only an id. The
// number is kept by id, so handles bound to the same object share it.
int32_t CVsmObject::GetLocalUserData() {
    CHandleCall call(*this, "CVsmObject::GetLocalUserData");
    return LocalUserData().Get(GetObjectId());
}

void CVsmObject::SetLocalUserData(int32_t value) {
    CHandleCall call(*this, "CVsmObject::SetLocalUserData");
    LocalUserData().Set(GetObjectId(), value);
}

// Needs no handle or object, which is why Remove can use it once the object may be gone.
void CVsmObject::RemoveLocalUserDataEntry(CVesmarId id) {
    CServicesCall call("CVsmObject::RemoveLocalUserDataEntry", std::string(" ") + id.ToString());
    LocalUserData().Erase(id);
}

int32_t CVsmObject::GetLocalUserData(const CVesmarId& id) {
    CServicesCall call("CVsmObject::GetLocalUserData", std::string(" static") + id.ToString());
    return LocalUserData().Get(id);
}

void CVsmObject::SetLocalUserData(const CVesmarId& id, int32_t value) {
    CServicesCall call("CVsmObject::SetLocalUserData", std::string(" static ") + id.ToString());
    LocalUserData().Set(id, value);
}

#include "objectmodel/VqsObject.h"

#include "foundation/ErrorCodes.h"
#include "foundation/Fade.h"
#include "foundation/LogScope.h"
#include "foundation/Memory.h"
#include "foundation/VsmEditRate.h"
#include "foundation/VsmTimeSignature.h"
#include "objectmodel/IObjectServices.h"
#include "objectmodel/ObjectRegistry.h"
#include "objectmodel/PropertyReadRules.h"
#include "objectmodel/ServicesCall.h"
#include "objectmodel/VqsCustomObject.h"

#include <time.h>

#include <utility>

namespace {

// The services every object needs while it is made or edited: without them,
// as without a logged-on user, nothing can be made or changed.
IObjectServices& RequireServices(const char* context) {
    IObjectServices* services = GetObjectServices();
    if (!services)
        VSM_SERVICES_THROW(VSM_E_NOT_LOGGED_IN, context);
    return *services;
}

// The ids GiveDefaults gives values to lie between these.
constexpr int32_t kFirstDefaultId = PROP_OBJECT_ID;
constexpr int32_t kLastDefaultId = PROP_CREATOR_VERSION;
static_assert(kLastDefaultId - kFirstDefaultId < 32);

// The object this thread last made for a load, while it lives.
thread_local CVqsObject* t_madeForLoad = nullptr;

} // namespace

CVqsObject::CVqsObject() {
    InstallPropertyReadRules();
    IObjectServices& services = RequireServices("CVqsObject::CVqsObject");
    if (IsMadeForLoad()) {
        // A stream fills the object: PostLoad gives it the defaults the stream
        // lacks and registers it. Refused while nobody is logged on all the same.
        services.GetUserId();
        t_madeForLoad = this;
        return;
    }
    GiveDefaults(services, false);
}

void CVqsObject::GiveDefaults(IObjectServices& services, bool onlyMissing) {
    // The defaults' ids lie together: the bag is walked once for all of them.
    const uint32_t held = onlyMissing ? HeldIds(kFirstDefaultId, kLastDefaultId) : 0;
    const auto lacks = [held](int32_t id) {
        return (held & (uint32_t{1} << (id - kFirstDefaultId))) == 0;
    };
    if (lacks(PROP_CREATION_DATE_TIME) || lacks(PROP_LAST_MODIFIED_DATE_TIME)) {
        const struct tm now = CurrentUtcTime();
        if (lacks(PROP_CREATION_DATE_TIME))
            CPersistent::SetDateTimeProperty(PROP_CREATION_DATE_TIME, now);
        if (lacks(PROP_LAST_MODIFIED_DATE_TIME))
            CPersistent::SetDateTimeProperty(PROP_LAST_MODIFIED_DATE_TIME, now);
    }
    // Throws while nobody is logged on, before the object is registered.
    const CId user(services.GetUserId());
    if (lacks(PROP_OWNER_ID))
        CPersistent::SetVesmarIdProperty(PROP_OWNER_ID, user);
    if (lacks(PROP_OBJECT_ID))
        CPersistent::SetVesmarIdProperty(PROP_OBJECT_ID, CId());
    services.RegisterObject(this);
    try {
        if (lacks(PROP_OWNER_NAME)) {
            CVsmAllocHolder name(services.GetUserNameCopy());
            const char* text = static_cast<const char*>(name.Get());
            CPersistent::SetStringProperty(PROP_OWNER_NAME, text && *text ? text : "Unknown Name");
        }
        if (lacks(PROP_CREATOR_PRODUCT_ID))
            CPersistent::SetVesmarIdProperty(PROP_CREATOR_PRODUCT_ID,
                                             CId(services.GetVendorProductId()));
        if (lacks(PROP_CREATOR_VERSION))
            CPersistent::SetStringProperty(PROP_CREATOR_VERSION,
                                           services.GetVersionString().c_str());
    } catch (...) {
        services.UnregisterObject(GetObjectId(), this);
        throw;
    }
}

CVqsObject* CVqsObject::FromLoaded(CPersistent* made) {
    // A live object's base part is at no other object's address: the same
    // address is the same object. The mark is taken here, once: an object
    // deleted on another thread leaves it behind on this one, and a later
    // load's object of another class may take its memory.
    CVqsObject* marked = std::exchange(t_madeForLoad, nullptr);
    if (marked && static_cast<CPersistent*>(marked) == made)
        return marked;
    return dynamic_cast<CVqsObject*>(made);
}

CVqsObject::~CVqsObject() {
    if (IsMadeForLoad() && t_madeForLoad == this)
        t_madeForLoad = nullptr;
    // The kinds' walks are gone by now; the children leaving below must not
    // reach them.
    m_walks.clear();
    IObjectServices* services = GetObjectServices();
    if (services) {
        services->DeleteChildren(this);
        if (!m_withdrawn)
            services->UnregisterObject(GetObjectId(), this);
    } else {
        std::vector<CVqsObject*> children;
        for (auto& entry : m_children)
            children.push_back(entry.second);
        for (CVqsObject* child : children)
            delete child;
    }
    // The entry that holds this object in its parent's children is this
    // object's own: it leaves them before its memory goes.
    if (m_entryOwner)
        m_entryOwner->EraseChildEntry(m_entryOwner->FindChildEntry(this));
    m_parent = nullptr;
    while (!m_children.empty())
        m_children.begin()->second->SetParent(nullptr);
}

void CVqsObject::operator delete(CVqsObject* object, std::destroying_delete_t) {
    // Other threads' lookups wait for the whole destruction, not only for the
    // withdrawal: the children stay registered until the destructor reaches
    // them, and a call on one must not walk up into its half-destroyed parent.
    const CObjectRegistry::ChangeSection change;
    if (IObjectServices* services = GetObjectServices()) {
        services->UnregisterObject(object->GetObjectId(), object);
        object->m_withdrawn = true;
    }
    // The whole object's block, taken while its dynamic type is still known.
    void* block = dynamic_cast<void*>(object);
    object->~CVqsObject();
    ::operator delete(block);
}

void* CVqsObject::operator new(std::size_t size) {
    return ::operator new(size);
}

void* CVqsObject::operator new(std::size_t size, const std::nothrow_t& tag) noexcept {
    return ::operator new(size, tag);
}

void CVqsObject::operator delete(void* block) noexcept {
    ::operator delete(block);
}

void CVqsObject::operator delete(void* block, const std::nothrow_t&) noexcept {
    ::operator delete(block);
}

struct tm CVqsObject::CurrentUtcTime() {
    const time_t now = time(nullptr);
    struct tm utc {};
    gmtime_r(&now, &utc);
    return utc;
}

CId CVqsObject::GetObjectId() {
    CId id(0, 0, 0, 0);
    CPersistent::GetVesmarIdProperty(PROP_OBJECT_ID, &id);
    return id;
}

int32_t CVqsObject::CheckNotDeleted() const {
    return m_deleted ? VSM_E_OBJECT_DELETED : VSM_OK;
}

CId CVqsObject::GetEditHolder() {
    IObjectServices& services = RequireServices("CVqsObject::GetEditHolder");
    if (services.GetNotifications4()) {
        // The session's ownership table decides; what the local user made and
        // has not posted yet is always his.
        if (m_newState == kNew || IsCreatePosted())
            return CId(services.GetUserId());
        return CId(0, 0, 0, static_cast<uint32_t>(services.GetObjectOwner(GetObjectId())));
    }
    CId owner(0, 0, 0, 0);
    CPersistent::GetVesmarIdProperty(PROP_OWNER_ID, &owner);
    return owner;
}

int32_t CVqsObject::CheckEdit() {
    const CId holder = GetEditHolder();
    return holder == CId(RequireServices("CVqsObject::CheckEdit").GetUserId()) ? VSM_OK
                                                                               : VSM_E_REMOTE_OWNER;
}

int32_t CVqsObject::CheckWritable() {
    if (const int32_t deleted = CheckNotDeleted())
        return deleted;
    return CheckEdit();
}

// Guarded access.

#define VSM_GUARDED_GETTER(Name, Type)                                                             \
    int32_t CVqsObject::Name(int32_t id, Type value) {                                             \
        if (const int32_t deleted = CheckNotDeleted())                                             \
            return deleted;                                                                        \
        return CPersistent::Name(id, value);                                                       \
    }

VSM_GUARDED_GETTER(GetBoolProperty, bool*)
VSM_GUARDED_GETTER(GetInt8Property, int8_t*)
VSM_GUARDED_GETTER(GetInt16Property, int16_t*)
VSM_GUARDED_GETTER(GetInt32Property, int32_t*)
VSM_GUARDED_GETTER(GetUint8Property, uint8_t*)
VSM_GUARDED_GETTER(GetUint16Property, uint16_t*)
VSM_GUARDED_GETTER(GetUint32Property, uint32_t*)
VSM_GUARDED_GETTER(GetStringProperty, char**)
VSM_GUARDED_GETTER(GetDateTimeProperty, struct tm*)
VSM_GUARDED_GETTER(GetVesmarIdProperty, CId*)
VSM_GUARDED_GETTER(GetEditRateProperty, CVsmEditRate*)
VSM_GUARDED_GETTER(GetTimeSignatureProperty, CVsmTimeSignature*)
VSM_GUARDED_GETTER(GetFadeProperty, Fade*)
VSM_GUARDED_GETTER(GetBlobSizeProperty, int32_t*)
#undef VSM_GUARDED_GETTER

int32_t CVqsObject::GetBlobProperty(int32_t id, void* destination, int32_t* size) {
    if (const int32_t deleted = CheckNotDeleted())
        return deleted;
    return CPersistent::GetBlobProperty(id, destination, size);
}

template <class Set> int32_t CVqsObject::GuardedSet(Set&& set) {
    if (const int32_t refused = CheckWritable())
        return refused;
    const int32_t result = set();
    if (result == PROP_CHANGED || result == PROP_CREATED)
        SetModified(true);
    return result;
}

#define VSM_GUARDED_SETTER(Name, Type)                                                             \
    int32_t CVqsObject::Name(int32_t id, Type value) {                                             \
        return GuardedSet([&] { return CPersistent::Name(id, value); });                           \
    }

VSM_GUARDED_SETTER(SetBoolProperty, bool)
VSM_GUARDED_SETTER(SetInt8Property, int8_t)
VSM_GUARDED_SETTER(SetInt16Property, int16_t)
VSM_GUARDED_SETTER(SetInt32Property, int32_t)
VSM_GUARDED_SETTER(SetUint8Property, uint8_t)
VSM_GUARDED_SETTER(SetUint16Property, uint16_t)
VSM_GUARDED_SETTER(SetUint32Property, uint32_t)
VSM_GUARDED_SETTER(SetStringProperty, const char*)
VSM_GUARDED_SETTER(SetDateTimeProperty, struct tm)
VSM_GUARDED_SETTER(SetVesmarIdProperty, const CId&)
VSM_GUARDED_SETTER(SetEditRateProperty, const CVsmEditRate&)
VSM_GUARDED_SETTER(SetTimeSignatureProperty, const CVsmTimeSignature&)
VSM_GUARDED_SETTER(SetFadeProperty, Fade)
#undef VSM_GUARDED_SETTER

int32_t CVqsObject::SetBlobProperty(int32_t id, const void* data, int32_t size) {
    return GuardedSet([&] { return CPersistent::SetBlobProperty(id, data, size); });
}

// States.

int32_t CVqsObject::GetOwnerId(CId* out) {
    return CPersistent::GetVesmarIdProperty(PROP_OWNER_ID, out);
}

int32_t CVqsObject::IsModified(bool* out, bool deep) {
    *out = m_modifiedState != kNotModified;
    if (*out || !deep)
        return VSM_OK;
    ChildPosition position;
    for (CVqsObject* child = GetFirstChild(&position); child && !*out;
         child = GetNextChild(&position))
        child->IsModified(out, true);
    return VSM_OK;
}

int32_t CVqsObject::SetModified(bool on) {
    if (const int32_t deleted = CheckNotDeleted())
        return deleted;
    if (!on) {
        m_modifiedState = kNotModified;
        return VSM_OK;
    }
    IObjectServices* services = GetObjectServices();
    m_modifiedState = services && services->IsPosting() ? kModifiedDuringPost : kModified;
    CPersistent::SetDateTimeProperty(PROP_LAST_MODIFIED_DATE_TIME, CurrentUtcTime());
    return VSM_OK;
}

int32_t CVqsObject::IsNew(bool* out) {
    *out = m_newState == kNew;
    return VSM_OK;
}

int32_t CVqsObject::MarkNew() {
    if (m_newState != kNew) {
        m_newState = kNew;
        // A post that ended turns its creations back to new first: a change
        // made while it ran must still go with the next post.
        if (m_modifiedState != kModifiedDuringPost)
            SetModified(true);
    }
    return VSM_OK;
}

int32_t CVqsObject::MarkCreatePosted() {
    if (const int32_t refused = CheckWritable())
        return refused;
    m_newState = kCreatePosted;
    return VSM_OK;
}

bool CVqsObject::IsCreatePosted() {
    return m_newState == kCreatePosted;
}

int32_t CVqsObject::IsDeleted(bool* out) {
    *out = m_deleted;
    return VSM_OK;
}

int32_t CVqsObject::MarkDeleted() {
    if (!m_deleted) {
        SetModified(true);
        m_deleted = true;
        OnFlaggedDeleted();
    }
    return VSM_OK;
}

int32_t CVqsObject::Remove() {
    // A new object never left this process: nobody else needs to hear of it.
    if (m_newState == kNew) {
        delete this;
        return VSM_OK;
    }
    return MarkDeleted();
}

uint32_t CVqsObject::CleanUpAfterBroadcast() {
    m_newState = kNotNew;
    if (m_deleted) {
        CLogScope scope(LOG_SOURCE_BCST, "CVqsObject::CleanUpAfterBroadcast");
        VSM_LOG(LOG_LEVEL_WARNING, "Deleted object "
                                       << GetObjectId().ToString()
                                       << " still in memory after posting! (non-zero recount upon "
                                          "Posting?)");
    }
    const uint32_t previous = m_modifiedState;
    m_modifiedState = previous == kModifiedDuringPost ? kModified : kNotModified;
    return previous;
}

int32_t CVqsObject::MarkMineModified() {
    const CId user(RequireServices("CVqsObject::MarkMineModified").GetUserId());
    CId owner(0, 0, 0, 0);
    CPersistent::GetVesmarIdProperty(PROP_OWNER_ID, &owner);
    if (owner == user)
        SetModified(true);
    ChildPosition position;
    for (CVqsObject* child = GetFirstChild(&position); child; child = GetNextChild(&position))
        child->MarkMineModified();
    return VSM_OK;
}

// The tree.

bool CVqsObject::IsAncestorOf(const CVqsObject* other) {
    if (!other || other == this)
        return false;
    for (const CVqsObject* up = other->m_parent; up; up = up->m_parent) {
        if (up == this)
            return true;
    }
    return false;
}

CVqsObject* CVqsObject::GetRoot() {
    return m_parent ? m_parent->GetRoot() : this;
}

CVqsObject* CVqsObject::FindObject(const CId& id) {
    if (GetObjectId() == id)
        return this;
    for (auto& entry : m_children) {
        if (CVqsObject* found = entry.second->FindObject(id))
            return found;
    }
    return nullptr;
}

CVqsObject* CVqsObject::FindLiveObject(const CId& id) {
    CVqsObject* found = FindObject(id);
    return found && !found->m_deleted ? found : nullptr;
}

int32_t CVqsObject::SetParent(CVqsObject* parent) {
    if (parent == m_parent)
        return VSM_OK;
    int32_t result = VSM_OK;
    if (m_parent)
        result = m_parent->RemoveChild(this);
    m_parent = parent;
    if (parent)
        return parent->AddChild(this);
    return result;
}

int32_t CVqsObject::AddChild(CVqsObject* child) {
    if (child->m_entryOwner)
        child->m_entryOwner->EraseChildEntry(child->m_entryOwner->FindChildEntry(child));
    // After the entries of its class.
    m_children.Enter(child->m_asChild, child->GetClassId(), child);
    child->m_entryOwner = this;
    return VSM_OK;
}

CChildList::iterator CVqsObject::FindChildEntry(CVqsObject* child) {
    // Every child holds its own entry: one in these children is entered here.
    if (child->m_entryOwner == this)
        return {&child->m_asChild, &m_children};
    return m_children.end();
}

int32_t CVqsObject::RemoveChild(CVqsObject* child) {
    if (!child)
        return VSM_E_NULL_POINTER;
    const auto entry = FindChildEntry(child);
    if (entry == m_children.end())
        return VSM_E_UNKNOWN;
    EraseChildEntry(entry);
    return VSM_OK;
}

void CVqsObject::EraseChildEntry(CChildList::iterator entry) {
    if (entry == m_children.end())
        return;
    for (CChildWalk* walk : m_walks)
        walk->Skip(m_children, entry);
    entry->second->m_entryOwner = nullptr;
    m_children.erase(entry);
}

CVqsObject* CVqsObject::GetFirstChild(ChildPosition* position) {
    if (!position)
        return nullptr;
    position->valid = !m_children.empty();
    if (!position->valid)
        return nullptr;
    position->entry = m_children.begin();
    return position->entry->second;
}

CVqsObject* CVqsObject::GetNextChild(ChildPosition* position) {
    if (!position || !position->valid)
        return nullptr;
    if (++position->entry == m_children.end()) {
        position->valid = false;
        return nullptr;
    }
    return position->entry->second;
}

int32_t CVqsObject::CountChildren(const CId& classId) const {
    return static_cast<int32_t>(m_children.count(classId));
}

// The local user, the users of the studio and who holds which object.
#include "services/VsmServices.h"

#include "channel/OwnershipMsg.h"
#include "channel/VsmMsgCodes.h"
#include "foundation/ErrorCodes.h"
#include "foundation/Memory.h"
#include "foundation/PersistentMemoryBuffer.h"
#include "foundation/StreamOperators.h"
#include "objectmodel/ServicesCall.h"
#include "objectmodel/VqsObject.h"

#include <new>

namespace {

// How the stores of object ids grow.
constexpr int32_t kIdListGrowth = 8192;

} // namespace

bool CVsmServices::IsLoggedOn() {
    return m_loggedOn;
}

// The user number goes into the last of the id's four parts; the other three are zero.
CVesmarId CVsmServices::GetUserId() {
    CServicesCall call("CVsmServices::GetUserId");
    RequireLoggedOn("CVsmServices::GetUserId");
    const std::lock_guard lock(m_usersMutex);
    return CVesmarId(0, 0, 0, static_cast<uint32_t>(m_localUserNumber));
}

char* CVsmServices::GetUserNameCopy() {
    CServicesCall call("CVsmServices::GetUserNameCopy");
    RequireLoggedOn("CVsmServices::GetUserName");
    std::string name;
    {
        // Held only while the name is copied, so that neither the allocation nor the logging below
        // keeps other threads waiting.
        const std::lock_guard lock(m_usersMutex);
        name = m_localUserName;
    }
    char* copy = ServicesTextCopy(name, "CVsmServices::GetUserNameCopy");
    if (!name.empty())
        VSM_LOG(LOG_LEVEL_INFO, "Current user name: " << name);
    return copy;
}

// Both change under one lock, so GetStudioUserName cannot pair the new number with the old name.
void CVsmServices::SetLocalUser(const std::string& name, int32_t userNumber) {
    const std::lock_guard lock(m_usersMutex);
    m_localUserName = name;
    m_localUserNumber = userNumber;
}

// A number that is already known gets the new name in place of its old one.
void CVsmServices::AddStudioUser(int32_t userNumber, const std::string& name) {
    const std::lock_guard lock(m_usersMutex);
    m_studioUsers[userNumber] = name;
}

// An unknown number changes nothing. The user's objects stay in m_ownership; TakeObjectsOwnedBy
// removes those.
void CVsmServices::DropStudioUser(int32_t userNumber) {
    const std::lock_guard lock(m_usersMutex);
    m_studioUsers.erase(userNumber);
}

// The local user is tried first and so wins over a studio entry with the same number. An empty
// text means that no name is known.
std::string CVsmServices::GetStudioUserName(int32_t userNumber) {
    const std::lock_guard lock(m_usersMutex);
    if (userNumber == m_localUserNumber)
        return m_localUserName;
    const auto user = m_studioUsers.find(userNumber);
    return user == m_studioUsers.end() ? std::string() : user->second;
}

// Asks the list of users first and the objects second. A user listed with an empty name counts as
// not found and goes on to the objects.
std::optional<std::string> CVsmServices::FindUserName(const CVesmarId& userId) {
    std::string name = GetStudioUserName(userId.ToInt32());
    if (!name.empty())
        return name;
    // Objects remember who created them, also after their creator left.
    const CId user(userId);
    for (auto& entry : m_objectRegistry) {
        CId owner(0, 0, 0, 0);
        if (entry.second->GetOwnerId(&owner) != VSM_OK)
            return std::nullopt;
        // The first object of this user settles the answer. If it holds no name text, the result
        // is an empty string, not nullopt.
        if (owner != user)
            continue;
        char* text = nullptr;
        // The qualified call goes straight to CPersistent's version, past any override in the
        // object's own class.
        entry.second->CPersistent::GetStringProperty(PROP_OWNER_NAME, &text);
        CVsmAllocHolder holder(text);
        return std::string(text ? text : "");
    }
    return std::nullopt;
}

void CVsmServices::SetObjectOwner(int32_t userNumber, const CId& objectId) {
    const std::lock_guard lock(m_ownershipMutex);
    m_ownership[objectId] = userNumber;
}

// Zero stands for nobody, so an object without an entry and one entered with user 0 read the same.
int32_t CVsmServices::GetObjectOwner(const CId& objectId) {
    const std::lock_guard lock(m_ownershipMutex);
    const auto entry = m_ownership.find(objectId);
    return entry == m_ownership.end() ? 0 : entry->second;
}

// Collects the user's objects and removes them from the table under one lock, so no other thread
// sees half of them gone. The caller owns the returned buffer, also when count is 0. If A and C
// belong to user 3 and B to user 5, asking for 3 returns A and C with a count of 2 and leaves B.
CPersistentMemoryBuffer* CVsmServices::TakeObjectsOwnedBy(int32_t userNumber, int32_t& count) {
    count = 0;
    auto* ids = new CPersistentMemoryBuffer(kIdListGrowth);
    const std::lock_guard lock(m_ownershipMutex);
    for (auto entry = m_ownership.begin(); entry != m_ownership.end();) {
        if (entry->second != userNumber) {
            ++entry;
            continue;
        }
        *ids << entry->first;
        // erase ends the life of the entry, so its id is written first. It returns the next entry,
        // which is why only the skipping branch advances by itself.
        entry = m_ownership.erase(entry);
        ++count;
    }
    // Back to the start, so that the caller reads from the first id.
    ids->ResetPosition();
    return ids;
}

// The whole list is checked before anything is sent, so one refused object stops all of them. A
// count of 0 passes, even with a null list, and sends an empty one.
void CVsmServices::SetOwnership(int32_t count, const CVesmarId* objectIds,
                                const CVesmarId& newOwner) {
    CServicesCall call("CVsmServices::SetOwnership");
    if (count < 0)
        VSM_SERVICES_THROW(VSM_E_ARGUMENT, "CVsmServices::SetOwnership");
    if (count > 0 && !objectIds)
        VSM_SERVICES_THROW(VSM_E_NULL_POINTER, "CVsmServices::SetOwnership");
    // Only objects held by nobody or by the local user may be handed on.
    for (int32_t i = 0; i < count; ++i) {
        const int32_t holder = GetObjectOwner(objectIds[i]);
        // With local user 7, holders 0 and 7 pass and holder 9 is refused.
        if (holder != 0 && holder != GetUserId().ToInt32())
            VSM_SERVICES_THROW(VSM_E_UNKNOWN, "CVsmServices::SetOwnership");
    }
    // The local table is not changed here; SetObjectOwner does that.
    SendOwnershipMsg(MSG_SET_OWNERSHIP, newOwner.ToInt32(), count, objectIds,
                     "CVsmServices::SetOwnership");
}

void CVsmServices::RequestOwnership(int32_t count, const CVesmarId* objectIds) {
    CServicesCall call("CVsmServices::RequestOwnership");
    if (count < 0)
        VSM_SERVICES_THROW(VSM_E_ARGUMENT, "CVsmServices::RequestOwnership");
    // An empty list has no first object to name the holder, so it is refused here, unlike in
    // SetOwnership.
    if (count == 0)
        VSM_SERVICES_THROW(VSM_E_UNKNOWN, "CVsmServices::RequestOwnership");
    if (!objectIds)
        VSM_SERVICES_THROW(VSM_E_NULL_POINTER, "CVsmServices::RequestOwnership");
    // One user must hold them all.
    const int32_t holder = GetObjectOwner(objectIds[0]);
    // With no holder there is nobody to send the request to.
    if (holder == 0)
        VSM_SERVICES_THROW(VSM_E_UNKNOWN, "CVsmServices::RequestOwnership");
    for (int32_t i = 1; i < count; ++i) {
        if (GetObjectOwner(objectIds[i]) != holder)
            VSM_SERVICES_THROW(VSM_E_UNKNOWN, "CVsmServices::RequestOwnership");
    }
    SendOwnershipMsg(MSG_REQUEST_OWNERSHIP, holder, count, objectIds,
                     "CVsmServices::RequestOwnership");
}

// userNumber is the new owner when ownership is set and the present holder when it is requested.
// The count is written ahead of the ids, so the receiver can tell how many follow.
void CVsmServices::SendOwnershipMsg(int32_t code, int32_t userNumber, int32_t count,
                                    const CVesmarId* objectIds, const char* context) {
    RunServicesCall(context, [&] {
        CPersistentMemoryBuffer ids(kIdListGrowth);
        ids << static_cast<uint32_t>(count);
        for (int32_t i = 0; i < count; ++i)
            ids << CId(objectIds[i]);
        // A list the store could not hold whole is never sent cut short.
        if (ids.IsFailed())
            throw std::bad_alloc();
        COwnershipMsg::Write(code, userNumber, ids).Send(HANDLER_SERVER_COMMUNICATION, false);
    });
}

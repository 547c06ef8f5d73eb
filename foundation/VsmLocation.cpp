/*
 * Fills, compares and streams a community and room pair. Names given to a constructor, to Set or
 * read from a store all pass through the two name setters, which cut them to the arrays. Saving
 * and loading must keep the same field order, since the stream carries no field tags.
 */
#include "foundation/VsmLocation.h"

#include "foundation/FixedText.h"
#include "foundation/PersistentStore.h"

#include <cstring>

// The last argument's type picks the constructor: true gives attributes 1, while the integer 6 is
// kept whole, with the studio bit clear.
CVsmLocation::CVsmLocation(const std::string& communityName, int32_t communityId,
                           const std::string& roomName, int32_t roomId, bool studio)
    : CVsmLocation(communityName, communityId, roomName, roomId, studio ? kStudioBit : 0) {}

CVsmLocation::CVsmLocation(const std::string& communityName, int32_t communityId,
                           const std::string& roomName, int32_t roomId, int32_t attributes)
    : m_communityId(communityId), m_roomId(roomId), m_roomAttributes(attributes) {
    SetCommunityName(communityName);
    SetRoomName(roomName);
}

void CVsmLocation::Set(const std::string& communityName, int32_t communityId,
                       const std::string& roomName, int32_t roomId, bool studio) {
    SetCommunityName(communityName);
    SetRoomName(roomName);
    m_communityId = communityId;
    m_roomId = roomId;
    // Attributes 6 become 7 with studio true, and 7 becomes 6 with false.
    m_roomAttributes = studio ? (m_roomAttributes | kStudioBit) : (m_roomAttributes & ~kStudioBit);
}

void CVsmLocation::SetCommunityName(const std::string& name) {
    vsm::fixedtext::Store(m_communityName, kNameCapacity, name.data(), name.size());
}

void CVsmLocation::SetRoomName(const std::string& name) {
    vsm::fixedtext::Store(m_roomName, kNameCapacity, name.data(), name.size());
}

char* CVsmLocation::GetCommunityNameCopy() const {
    return vsm::fixedtext::CopyForCaller(m_communityName);
}

char* CVsmLocation::GetRoomNameCopy() const {
    return vsm::fixedtext::CopyForCaller(m_roomName);
}

bool CVsmLocation::operator==(const CVsmLocation& other) const {
    // The stored names are compared, so two that differ only after byte 255 count as equal.
    return std::strcmp(m_communityName, other.m_communityName) == 0 &&
           m_communityId == other.m_communityId && std::strcmp(m_roomName, other.m_roomName) == 0 &&
           m_roomId == other.m_roomId && m_roomAttributes == other.m_roomAttributes;
}

CPersistentStore& CVsmLocation::SaveToStore(CPersistentStore& store) const {
    store << std::string(m_communityName) << m_communityId << std::string(m_roomName) << m_roomId
          << m_roomAttributes;
    return store;
}

CPersistentStore& CVsmLocation::LoadFromStore(CPersistentStore& store) {
    // Each field is taken only while the store has not failed, so a cut record
    // never reads one field's bytes as the next.
    std::string name;
    if ((store >> name).IsFailed())
        return store;
    SetCommunityName(name);
    // A failure at the room name leaves the new community beside the old room, so the caller must
    // test the store before using the object.
    if ((store >> m_communityId).IsFailed() || (store >> name).IsFailed())
        return store;
    SetRoomName(name);
    if (!(store >> m_roomId).IsFailed())
        store >> m_roomAttributes;
    return store;
}

#pragma once

#include "platform/Export.h"

#include <cstddef>
#include <cstdint>
#include <string>

class CPersistentStore;

// Where the local user is on the collaboration network: a community and a room,
// each with a name and an id, and the room's attribute word whose bit 0 marks
// a studio (an online session). Names are kept in fixed arrays, cut to 255
// bytes.
class VSM_EXPORT CVsmLocation {
public:
    static constexpr size_t kNameCapacity = 256;
    static constexpr int32_t kStudioBit = 1;

    // Empty names, ids -1, attributes 0.
    CVsmLocation() = default;
    CVsmLocation(const std::string& communityName, int32_t communityId, const std::string& roomName,
                 int32_t roomId, bool studio);
    CVsmLocation(const std::string& communityName, int32_t communityId, const std::string& roomName,
                 int32_t roomId, int32_t attributes);
    CVsmLocation(const CVsmLocation&) = default;
    CVsmLocation& operator=(const CVsmLocation&) = default;

    // Stores names and ids and sets or clears the studio bit, keeping the
    // other attribute bits.
    void Set(const std::string& communityName, int32_t communityId, const std::string& roomName,
             int32_t roomId, bool studio);
    void SetCommunityName(const std::string& name);
    void SetRoomName(const std::string& name);

    // Copies the caller frees with VsmDeallocate.
    char* GetCommunityNameCopy() const;
    char* GetRoomNameCopy() const;
    std::string GetCommunityName() const { return m_communityName; }
    std::string GetRoomName() const { return m_roomName; }
    int32_t GetCommunityId() const { return m_communityId; }
    int32_t GetRoomId() const { return m_roomId; }
    int32_t GetRoomAttributes() const { return m_roomAttributes; }
    bool IsStudio() const { return (m_roomAttributes & kStudioBit) != 0; }

    // The stream form, big-endian: community name (32-bit length and bytes),
    // community id, room name, room id, room attributes. Reading cuts each name
    // to 255 bytes; a short read leaves the fields as far as they were read and
    // the store failed.
    CPersistentStore& SaveToStore(CPersistentStore& store) const;
    CPersistentStore& LoadFromStore(CPersistentStore& store);

    bool operator==(const CVsmLocation& other) const;
    bool operator!=(const CVsmLocation& other) const { return !(*this == other); }

private:
    char m_communityName[kNameCapacity] = {};
    char m_roomName[kNameCapacity] = {};
    int32_t m_communityId = -1;
    int32_t m_roomId = -1;
    int32_t m_roomAttributes = 0;
};

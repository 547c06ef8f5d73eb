#pragma once

#include "foundation/VesmarId.h"
#include "platform/Export.h"

#include <cstddef>
#include <string>

// One user of the collaboration network: a display name (cut to 255 bytes),
// the user's identifier (0, 0, 0, user number for studio users) and one pointer
// of caller data that the class never reads or frees.
class VSM_EXPORT CVsmUserInfo {
public:
    static constexpr size_t kNameCapacity = 256;

    // "Unknown Name", the null identifier, no local data.
    CVsmUserInfo();
    CVsmUserInfo(const CVesmarId& id, const char* name);
    CVsmUserInfo(const CVsmUserInfo& other);
    // Copies the name only: the target keeps its id and local data.
    CVsmUserInfo& operator=(const CVsmUserInfo& other);

    // Equal names, byte for byte; the ids play no part.
    bool operator==(const CVsmUserInfo& other) const;

    void SetName(const char* name);
    std::string GetName() const { return m_name; }
    // A copy the caller frees with VsmDeallocate.
    char* GetNameCopy() const;
    CVesmarId GetId() const { return m_id; }
    void SetId(const CVesmarId& id) { m_id = id; }
    void* GetLocalUserData() const { return m_localData; }
    void SetLocalUserData(void* data) { m_localData = data; }

    // "name<TAB>{identifier}".
    std::string SerializeOut() const;
    // The name up to the first TAB, the identifier after it; without a TAB the
    // whole text is the name and the identifier stays as it was.
    void SerializeIn(const std::string& text);

private:
    char m_name[kNameCapacity] = {};
    CVesmarId m_id;
    void* m_localData = nullptr;
};

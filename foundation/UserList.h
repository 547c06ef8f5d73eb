#pragma once

#include "foundation/VsmUserInfo.h"
#include "platform/Export.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

// The users currently known (for example those in the studio), indexed by
// user number and by name, with a cursor that walks them in number order. The
// list owns its records; a pointer it hands out stays valid until that user is
// dropped. A list is not copied: the records have one owner.
class VSM_EXPORT CUserList {
public:
    CUserList();
    ~CUserList();
    CUserList(const CUserList&) = delete;
    CUserList& operator=(const CUserList&) = delete;

    // False when the number is already present; otherwise adds a record with
    // the id (0, 0, 0, number) and the name. A later user of the same name
    // takes over the name's index entry.
    bool AddUser(int32_t userNumber, const char* name);
    // False when the number is absent. Dropping the user under the cursor
    // ends a walk: start again with GetFirstUser.
    bool DropUser(int32_t userNumber);

    CVsmUserInfo* GetUser(int32_t userNumber);
    // The record indexed under exactly this name (byte for byte), or null.
    CVsmUserInfo* GetUser(const char* name);
    // The lowest number's record, or null for an empty list; GetNextUser then
    // returns the following ones and null after the last.
    CVsmUserInfo* GetFirstUser();
    CVsmUserInfo* GetNextUser();

protected:
    void DropAllUsers();

private:
    using ByNumber = std::map<int32_t, std::unique_ptr<CVsmUserInfo>>;
    ByNumber m_byNumber;
    ByNumber::iterator m_cursor;
    std::map<std::string, CVsmUserInfo*> m_byName;
};

/*
 * Keeps user records in a map by number that owns them, and a second map by name that holds plain
 * pointers to the same records. AddUser fills both and DropUser clears both, since a name entry
 * must not outlive its record. GetFirstUser and GetNextUser share one cursor, so a list supports
 * one walk at a time; the end position means that no walk is under way.
 */
#include "foundation/UserList.h"

#include "foundation/Id.h"

CUserList::CUserList() : m_cursor(m_byNumber.end()) {}

CUserList::~CUserList() {
    DropAllUsers();
}

bool CUserList::AddUser(int32_t userNumber, const char* name) {
    if (m_byNumber.count(userNumber))
        return false;
    auto record =
        std::make_unique<CVsmUserInfo>(CVesmarId(0, 0, 0, static_cast<uint32_t>(userNumber)), name);
    CVsmUserInfo* user = record.get();
    m_byName[user->GetName()] = user;
    m_byNumber.emplace(userNumber, std::move(record));
    return true;
}

bool CUserList::DropUser(int32_t userNumber) {
    const auto found = m_byNumber.find(userNumber);
    if (found == m_byNumber.end())
        return false;
    // Moved out so that the record outlives the erase: its name and address are still needed
    // below.
    std::unique_ptr<CVsmUserInfo> record = std::move(found->second);
    // Erasing would leave a cursor on this entry invalid; a cursor on another entry stays valid in
    // a std::map.
    if (m_cursor == found)
        m_cursor = m_byNumber.end();
    m_byNumber.erase(found);
    // The name's entry may name another user of the same name by now: only the
    // entry that names this record goes.
    const auto byName = m_byName.find(record->GetName());
    if (byName != m_byName.end() && byName->second == record.get())
        m_byName.erase(byName);
    if (m_byNumber.empty())
        m_cursor = m_byNumber.end();
    return true;
}

void CUserList::DropAllUsers() {
    while (!m_byNumber.empty())
        DropUser(m_byNumber.begin()->first);
    m_byName.clear();
    m_cursor = m_byNumber.end();
}

CVsmUserInfo* CUserList::GetUser(int32_t userNumber) {
    const auto found = m_byNumber.find(userNumber);
    return found == m_byNumber.end() ? nullptr : found->second.get();
}

CVsmUserInfo* CUserList::GetUser(const char* name) {
    if (!name)
        return nullptr;
    const auto found = m_byName.find(name);
    return found == m_byName.end() ? nullptr : found->second;
}

CVsmUserInfo* CUserList::GetFirstUser() {
    m_cursor = m_byNumber.begin();
    return m_cursor == m_byNumber.end() ? nullptr : m_cursor->second.get();
}

CVsmUserInfo* CUserList::GetNextUser() {
    if (m_byNumber.empty() || m_cursor == m_byNumber.end())
        return nullptr;
    ++m_cursor;
    return m_cursor == m_byNumber.end() ? nullptr : m_cursor->second.get();
}

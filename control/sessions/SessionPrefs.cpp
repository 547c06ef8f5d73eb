/*
 * Keeps a user's recent sessions and favourites in memory and stores them as compact texts in the
 * preferences. The constructor parses both lists, the editing methods change them, and Save
 * formats them back, on request or from the destructor. One list goes under the user's index and
 * the other under its negative. GetSessionPrefs holds the single shared instance and swaps it when
 * the logged-on user changes; the old one is destroyed, and thereby saved, before the new one
 * loads.
 */
#include "control/sessions/SessionPrefs.h"

#include "control/sessions/VsmNode.h"
#include "foundation/Preferences.h"
#include "persistence/Status.h"

#include <algorithm>
#include <sstream>

namespace {

// Packs kind and flags into one character; upper case marks a writable folder or session, with X
// as the exception for a session that is read-only, empty and encrypted. A kind other than 1 or 2
// gives 0, which makes Format leave the entry out.
char LetterOf(const CSessionPrefsEntry& entry) {
    if (entry.kind == 1)
        return entry.writable ? 'F' : 'f';
    if (entry.kind != 2)
        return 0;
    if (entry.writable)
        return entry.empty ? 'E' : 'S';
    if (entry.empty)
        return entry.encrypted ? 'X' : 'e';
    return entry.encrypted ? 'x' : 's';
}

// The kind and flags a stored letter gives; false for a letter of none.
bool ReadLetter(char letter, CSessionPrefsEntry& entry) {
    entry.empty = false;
    entry.encrypted = false;
    switch (letter) {
    case 'F':
    case 'f':
        entry.kind = 1;
        entry.writable = letter == 'F';
        return true;
    case 'E':
    case 'S':
        entry.kind = 2;
        entry.writable = true;
        entry.empty = letter == 'E';
        return true;
    case 'X':
    case 'x':
        entry.kind = 2;
        entry.writable = false;
        entry.encrypted = true;
        return true;
    case 'e':
    case 's':
        entry.kind = 2;
        entry.writable = false;
        entry.empty = letter == 'e';
        return true;
    default:
        return false;
    }
}

// Takes a snapshot of the node; id2 stays 0, and a folder keeps empty and encrypted false. For a
// folder, writable carries IsPublic.
CSessionPrefsEntry EntryOfNode(const CVsmNode& node) {
    CSessionPrefsEntry entry;
    entry.kind = node.GetNodeType();
    entry.name = node.GetName();
    entry.id = node.GetId();
    if (entry.kind == 2) {
        entry.writable = node.CanWrite();
        entry.empty = node.IsEmpty();
        entry.encrypted = node.IsEncrypted();
    } else {
        entry.writable = node.IsPublic();
    }
    return entry;
}

} // namespace

int16_t CSessionPrefs::RecentIndex(int32_t userId) {
    // The remainder keeps the user id's sign, as the stored names always
    // had: users 5 and 32773 share their lists, and user 0 (and any multiple
    // of 32768) keeps both lists under the one index 0, where the favourites,
    // written last, win.
    return static_cast<int16_t>(userId % 32768);
}

std::string CSessionPrefs::Format(const std::vector<const CSessionPrefsEntry*>& entries) {
    std::string text;
    for (const CSessionPrefsEntry* entry : entries) {
        const char letter = LetterOf(*entry);
        if (!letter)
            continue;
        text += '{';
        text += letter;
        // The name's byte count precedes it, so a name may contain commas or braces without being
        // escaped. A writable, non-empty session "A,B" with id 17 and id2 0 becomes
        // {S,3,A,B,17,0}.
        text += ',' + std::to_string(entry->name.size()) + ',' + entry->name + ',' +
                std::to_string(entry->id) + ',' + std::to_string(entry->id2) + '}';
    }
    return text;
}

// Walks the text in order, consuming separators without checking them. For {S,3,A,B,17,0} it reads
// S, then 3, takes "A,B" by that count, then 17 and 0.
std::vector<CSessionPrefsEntry> CSessionPrefs::Parse(const std::string& text) {
    std::vector<CSessionPrefsEntry> entries;
    std::istringstream stream(text);
    // No flags: blanks count, and numbers take their base from their prefix.
    stream.flags(std::ios_base::fmtflags(0));
    char separator = 0;
    while (stream.good()) {
        char letter = 0;
        stream.get(separator);
        // After the last closing brace the stream is still good, so the end shows up only here,
        // when no letter follows.
        if (!stream.get(letter))
            break;
        CSessionPrefsEntry entry;
        if (!ReadLetter(letter, entry))
            break;
        int64_t length = 0;
        stream.get(separator);
        stream >> length;
        stream.get(separator);
        if (stream.good()) {
            const std::streampos at = stream.tellg();
            // Bytes left after the second comma; checking the length against them first keeps
            // substr and seekg inside the text.
            const int64_t remaining = static_cast<int64_t>(text.size()) - at;
            if (length < 0 || length > remaining) {
                stream.setstate(std::ios::failbit);
            } else {
                entry.name = text.substr(static_cast<size_t>(at), static_cast<size_t>(length));
                stream.seekg(length, std::ios::cur);
            }
        }
        stream.get(separator);
        stream >> entry.id;
        stream.get(separator);
        stream >> entry.id2;
        stream.get(separator);
        entries.push_back(entry);
    }
    return entries;
}

CSessionPrefs::CSessionPrefs(int32_t userId, CPreferences* store)
    : m_store(store ? store : GetPreferences()), m_userId(userId) {
    const int16_t index = RecentIndex(userId);
    // Without a store the lists stay empty, the limit keeps its default and Save does nothing.
    if (!m_store)
        return;
    for (CSessionPrefsEntry& entry : Parse(m_store->GetIndexedString(kSection, index, "")))
        m_recent.push_back(std::make_unique<CSessionPrefsEntry>(std::move(entry)));
    m_limit = m_store->GetLong(kGeneralSection, kLimitKey, kDefaultLimit);
    for (CSessionPrefsEntry& entry :
         Parse(m_store->GetIndexedString(kSection, static_cast<int16_t>(-index), "")))
        m_favorites.push_back(std::make_unique<CSessionPrefsEntry>(std::move(entry)));
}

CSessionPrefs::~CSessionPrefs() {
    Save();
}

void CSessionPrefs::Save() {
    if (!m_store)
        return;
    const auto pointers = [](const auto& list) {
        std::vector<const CSessionPrefsEntry*> entries;
        for (const auto& entry : list)
            entries.push_back(entry.get());
        return entries;
    };
    const int16_t index = RecentIndex(m_userId);
    m_store->SetIndexedString(kSection, index, Format(pointers(m_recent)));
    m_store->SetLong(kGeneralSection, kLimitKey, m_limit);
    // The remainder lies between -32767 and 32767, so its negative fits int16_t.
    m_store->SetIndexedString(kSection, static_cast<int16_t>(-index),
                              Format(pointers(m_favorites)));
}

// Reaches the whole list, including entries past the display limit that GetRecentSessionCount
// applies. The list still owns the result, which is valid until that entry is removed or the
// instance is destroyed.
CSessionPrefsEntry* CSessionPrefs::GetRecentSession(int index) {
    if (index < 1 || index > static_cast<int>(m_recent.size()))
        return nullptr;
    return m_recent[static_cast<size_t>(index - 1)].get();
}

int32_t CSessionPrefs::GetRecentSessionId(int index) {
    const CSessionPrefsEntry* entry = GetRecentSession(index);
    return entry ? entry->id : 0;
}

// With 12 sessions stored and a limit of 10 this gives 10; the other two stay in the list and show
// again if the limit rises.
int CSessionPrefs::GetRecentSessionCount() const {
    return std::min(static_cast<int>(m_recent.size()), m_limit);
}

void CSessionPrefs::GetRecentSessionNames(std::vector<std::string>& names) const {
    for (int i = 0; i < GetRecentSessionCount(); ++i)
        names.push_back(m_recent[static_cast<size_t>(i)]->name);
}

void CSessionPrefs::AddRecentSession(const CSessionPrefsEntry& entry, bool save) {
    // Sessions are matched by id alone, and the old entry goes first so that re-adding a session
    // to a list of 99 leaves 98 and still has room.
    const auto same = std::find_if(m_recent.begin(), m_recent.end(),
                                   [&](const auto& e) { return e->id == entry.id; });
    if (same != m_recent.end())
        m_recent.erase(same);
    if (static_cast<int32_t>(m_recent.size()) >= kMaxRecentSessions)
        return;
    auto added = std::make_unique<CSessionPrefsEntry>(entry);
    added->kind = 2;
    added->id2 = 0;
    m_recent.insert(m_recent.begin(), std::move(added));
    if (save)
        Save();
}

void CSessionPrefs::AddRecentSession(const CVsmNode& node, bool save) {
    AddRecentSession(EntryOfNode(node), save);
}

void CSessionPrefs::RemoveRecentSession(int32_t id, bool save) {
    const auto same =
        std::find_if(m_recent.begin(), m_recent.end(), [&](const auto& e) { return e->id == id; });
    if (same != m_recent.end())
        m_recent.erase(same);
    if (save)
        Save();
}

// Has no save of its own; the change reaches the store with the next Save, at the latest from the
// destructor.
void CSessionPrefs::ClearRecentSessions() {
    m_recent.clear();
}

void CSessionPrefs::SetRecentSessionLimit(int n, bool save) {
    if (n >= 0 && n <= kMaxRecentSessions)
        m_limit = n;
    if (save)
        Save();
}

CSessionPrefsEntry* CSessionPrefs::GetFavorite(int index) {
    if (index < 1 || index > GetFavoriteCount())
        return nullptr;
    return m_favorites[static_cast<size_t>(index - 1)].get();
}

CSessionPrefsEntry* CSessionPrefs::GetProjectFavorite(int n) {
    int seen = 0;
    // The kind test comes first so that seen counts folders only: with kinds 2, 1, 2, 1, n = 2
    // returns the fourth entry. Zero or a negative n matches nothing.
    for (const auto& entry : m_favorites)
        if (entry->kind == 1 && ++seen == n)
            return entry.get();
    return nullptr;
}

void CSessionPrefs::GetProjectFavoriteNames(std::vector<std::string>& names) const {
    for (const auto& entry : m_favorites)
        if (entry->kind == 1)
            names.push_back(entry->name);
}

void CSessionPrefs::GetFavoriteNames(std::vector<std::string>& names) const {
    for (const auto& entry : m_favorites)
        names.push_back(entry->name);
}

CSessionPrefsEntry* CSessionPrefs::FindFavoriteFolder(int32_t id) {
    for (const auto& entry : m_favorites)
        if (entry->kind == 1 && entry->id == id)
            return entry.get();
    return nullptr;
}

void CSessionPrefs::AddFavorite(const CSessionPrefsEntry& entry, bool save) {
    // Removes without saving, so the one Save below writes the final order.
    RemoveFavorite(entry.kind, entry.id, false);
    m_favorites.push_back(std::make_unique<CSessionPrefsEntry>(entry));
    if (save)
        Save();
}

void CSessionPrefs::AddFavorite(const CVsmNode& node, bool save) {
    AddFavorite(EntryOfNode(node), save);
}

// Kind and id are compared together, so a folder and a session with the same id are separate
// favourites.
void CSessionPrefs::RemoveFavorite(int32_t kind, int32_t id, bool save) {
    const auto same = std::find_if(m_favorites.begin(), m_favorites.end(),
                                   [&](const auto& e) { return e->kind == kind && e->id == id; });
    if (same != m_favorites.end())
        m_favorites.erase(same);
    if (save)
        Save();
}

void CSessionPrefs::RemoveFavoriteAt(int index, bool save) {
    if (index >= 1 && index <= GetFavoriteCount())
        m_favorites.erase(m_favorites.begin() + (index - 1));
    if (save)
        Save();
}

void CSessionPrefs::ClearFavorites() {
    m_favorites.clear();
}

namespace {

std::unique_ptr<CSessionPrefs>& Instance() {
    // The store first, so that it outlives the instance, which saves into it
    // at process end.
    GetPreferences();
    static std::unique_ptr<CSessionPrefs> instance;
    return instance;
}

} // namespace

CSessionPrefs* GetSessionPrefs() {
    std::unique_ptr<CSessionPrefs>& instance = Instance();
    CStatus* status = CStatus::GetStatus();
    const int32_t userId = status ? status->GetUserId() : 0;
    if (instance && instance->GetUserId() == userId)
        return instance.get();
    // Saves the previous user's lists before the new instance reads the store; two ids that share
    // an index would otherwise load stale text.
    instance.reset();
    try {
        instance = std::make_unique<CSessionPrefs>(userId);
    } catch (...) {
        // The slot stays empty, so the next call tries again.
        return nullptr;
    }
    return instance.get();
}

void ReleaseSessionPrefs() {
    Instance().reset();
}

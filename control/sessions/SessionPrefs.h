#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

class CPreferences;
class CVsmNode;

// One place on the server: a project folder (kind 1) or a session (kind 2).
struct CSessionPrefsEntry {
    int32_t kind = 0;
    std::string name;
    int32_t id = 0;
    int32_t id2 = 0;
    // Session: the user may write to it; project folder: it is public.
    bool writable = true;
    bool empty = false;
    bool encrypted = false;
};

// The logged-on user's recent sessions (newest first) and favourites (in the
// order added), kept in the preference section "Sessions2": per user one text
// value for each list, "{L,len,name,id,id2}" per entry with L the letter of
// the kind and flags. The limit of recent sessions shown is "num recent
// sessions" of "General". User-interface thread only.
class CSessionPrefs {
public:
    static constexpr char kSection[] = "Sessions2";
    static constexpr char kGeneralSection[] = "General";
    static constexpr char kLimitKey[] = "num recent sessions";
    static constexpr int32_t kDefaultLimit = 10;
    // A list this long takes no further recent session.
    static constexpr int32_t kMaxRecentSessions = 99;

    // Loads both lists and the limit of the user from the store (the
    // process-wide one when null).
    explicit CSessionPrefs(int32_t userId, CPreferences* store = nullptr);
    // Saves.
    virtual ~CSessionPrefs();
    CSessionPrefs(const CSessionPrefs&) = delete;
    CSessionPrefs& operator=(const CSessionPrefs&) = delete;

    void Save();
    int32_t GetUserId() const { return m_userId; }

    // Recent sessions; indexes are 1-based, null beyond the list.
    CSessionPrefsEntry* GetRecentSession(int index);
    int32_t GetRecentSessionId(int index);
    // The number shown: the list's length, at most the limit.
    int GetRecentSessionCount() const;
    void GetRecentSessionNames(std::vector<std::string>& names) const;
    // Moves an entry of the same id to the front, or adds one there unless
    // the list holds 99 already; recent entries are sessions with id2 0.
    void AddRecentSession(const CSessionPrefsEntry& entry, bool save);
    void AddRecentSession(const CVsmNode& node, bool save);
    void RemoveRecentSession(int32_t id, bool save);
    void ClearRecentSessions();
    int32_t GetRecentSessionLimit() const { return m_limit; }
    // Taken when 0 to 99, else ignored.
    void SetRecentSessionLimit(int n, bool save);

    // Favourites; indexes are 1-based, null beyond the list.
    CSessionPrefsEntry* GetFavorite(int index);
    int GetFavoriteCount() const { return static_cast<int>(m_favorites.size()); }
    // The n-th favourite that is a project folder, from 1.
    CSessionPrefsEntry* GetProjectFavorite(int n);
    void GetProjectFavoriteNames(std::vector<std::string>& names) const;
    void GetFavoriteNames(std::vector<std::string>& names) const;
    CSessionPrefsEntry* FindFavoriteFolder(int32_t id);
    // Moves a favourite of the same kind and id to the end, or appends.
    void AddFavorite(const CSessionPrefsEntry& entry, bool save);
    void AddFavorite(const CVsmNode& node, bool save);
    void RemoveFavorite(int32_t kind, int32_t id, bool save);
    void RemoveFavoriteAt(int index, bool save);
    void ClearFavorites();

    // The stored text of a list, and the list a stored text holds (the
    // entries before the first that does not read).
    static std::string Format(const std::vector<const CSessionPrefsEntry*>& entries);
    static std::vector<CSessionPrefsEntry> Parse(const std::string& text);
    // The value index of a user's recent list (the favourites use its
    // negative).
    static int16_t RecentIndex(int32_t userId);

private:
    CPreferences* m_store;
    std::vector<std::unique_ptr<CSessionPrefsEntry>> m_recent;
    std::deque<std::unique_ptr<CSessionPrefsEntry>> m_favorites;
    int32_t m_limit = kDefaultLimit;
    int32_t m_userId;
};

// The instance of the status record's user: a change of user saves and
// replaces it. Null when it could not be built.
CSessionPrefs* GetSessionPrefs();
// Deletes (and so saves) the instance.
void ReleaseSessionPrefs();

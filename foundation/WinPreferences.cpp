/*
 * Reads and writes typed preference values in a registry-like database that other processes may
 * hold. A change that meets a busy database is kept in memory with the stored value it was made
 * over, and is written by a later call or by the destructor. Reads look among the kept changes
 * before the database, so a program sees its own unsaved changes. m_keptMutex guards the kept
 * changes, the retry time and the flag for the busy warning; the private helpers that use them
 * expect it to be held, except EnsureSection, which takes it itself.
 */
#include "foundation/WinPreferences.h"

#include "foundation/LittleEndian.h"
#include "foundation/LogTypes.h"
#include "foundation/VsmLog.h"

#include <algorithm>
#include <cstring>

using vsm::platform::RegistryAnswer;
using vsm::platform::RegistryChange;
using vsm::platform::RegistryValue;
using vsm::platform::RegistryValueKind;

namespace {

// What the store answers to the operation that has no meaning.
constexpr int32_t kReservedAnswer = 10;

// Two absent values are equal, and an absent one differs from a present one, even from one with no
// bytes.
bool SameValue(const std::optional<RegistryValue>& a, const std::optional<RegistryValue>& b) {
    if (!a || !b)
        return !a && !b;
    return a->kind == b->kind && a->bytes == b->bytes;
}

} // namespace

std::string DescribePreferenceStoreFault(vsm::platform::RegistryFault fault,
                                         const std::string& databasePath) {
    using vsm::platform::RegistryFault;
    const std::string store = "the preference store " + databasePath;
    switch (fault) {
    case RegistryFault::Damaged:
        return store + " is damaged (it is not a preference database)";
    case RegistryFault::Busy:
        return store + " is busy (another program holds it)";
    // The fault lies with the disk, so the folder is named: "/data/prefs.db" gives "/data". A path
    // without a slash is named whole.
    case RegistryFault::Full: {
        const size_t slash = databasePath.rfind('/');
        const std::string folder =
            slash == std::string::npos ? databasePath : databasePath.substr(0, slash);
        return "nothing can be written in " + folder + " (its disk is full)";
    }
    case RegistryFault::Unwritable:
        return store + " may not be written (see its permissions and its disk's)";
    case RegistryFault::None:
    case RegistryFault::Failing:
        break;
    }
    return store + " cannot be used";
}

// The root is put straight before each section name with no separator added, so it must bring its
// own.
CWinPreferences::CWinPreferences(const std::string& databasePath, std::string root,
                                 std::chrono::milliseconds busyTimeout)
    : m_registry(databasePath, busyTimeout), m_root(std::move(root)) {}

CWinPreferences::~CWinPreferences() {
    std::lock_guard lock(m_keptMutex);
    // The last attempt ignores the retry interval. Changes already written have left m_kept, so
    // its size below counts just the lost ones.
    if (WriteKept(true))
        return;
    CVsmLog* log = CVsmLog::Current();
    if (log && log->IsOpen())
        log->Log("Preference store still busy; " + std::to_string(m_kept.size()) +
                     " changes of this run are not saved",
                 LOG_LEVEL_ERROR);
}

bool CWinPreferences::EnsureSection(const std::string& path) {
    if (m_registry.keyExists(path))
        return true;
    // Only a read asks for the section: while the database is busy the read
    // goes on without it, which is made by a later read.
    std::lock_guard lock(m_keptMutex);
    if (KnownBusy())
        return true;
    switch (m_registry.createKeyChange(path)) {
    case RegistryChange::Done:
        return true;
    case RegistryChange::Busy:
        // Starts the interval in which later calls skip the database's busy wait.
        m_nextTry = std::chrono::steady_clock::now() + kBusyRetryInterval;
        return true;
    default:
        return false;
    }
}

// Makes the key under which a change is kept, so that spellings differing in ASCII case or in
// backslashes at the section's end share one entry. "Software\App\" with "Level" becomes
// "software\app" with "level"; other bytes stay as they are.
CWinPreferences::Place CWinPreferences::PlaceOf(const std::string& path, const std::string& key) {
    Place place{path, key};
    for (std::string* text : {&place.first, &place.second})
        for (char& c : *text)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
    while (!place.first.empty() && place.first.back() == '\\')
        place.first.pop_back();
    return place;
}

// The state ends by time alone: once the interval has passed, the next call tries the database
// again.
bool CWinPreferences::KnownBusy() {
    return std::chrono::steady_clock::now() < m_nextTry;
}

// Returns whether a change is kept for the place. If so, value is the kept value, or empty for a
// kept deletion.
bool CWinPreferences::FindKept(const Place& place, std::optional<RegistryValue>& value) {
    const auto it = m_kept.find(place);
    if (it == m_kept.end())
        return false;
    // Another process stored a value since: its change is the later one, and
    // this one is dropped. Reading never waits for the busy database.
    RegistryValue stored;
    // Say 7 was kept over a stored 5. If the store still has 5, the answer is 7; if it now has 6,
    // the kept change is dropped and the caller goes to the store. When the store cannot be read,
    // the kept change stands.
    const RegistryAnswer answer = m_registry.getValue(it->second.path, it->second.key, stored);
    if (answer != RegistryAnswer::Failed &&
        !SameValue(answer == RegistryAnswer::Found ? std::optional(stored) : std::nullopt,
                   it->second.stored)) {
        m_kept.erase(it);
        return false;
    }
    value = it->second.value;
    return true;
}

bool CWinPreferences::Keep(Place place, std::optional<RegistryValue> value) {
    // The stored value this change is made over: a later change of another
    // process, found at the write, wins over it.
    RegistryValue stored;
    const RegistryAnswer answer = m_registry.getValue(place.first, place.second, stored);
    // Without the stored value there is nothing to compare with at the write, so the change is not
    // kept and the caller reports failure.
    if (answer == RegistryAnswer::Failed)
        return false;
    m_nextTry = std::chrono::steady_clock::now() + kBusyRetryInterval;
    // A second change to the same place replaces the first: over a stored 1, keeping 2 and then 3
    // leaves one entry that turns 1 into 3.
    Kept& kept = m_kept[place];
    kept.path = place.first;
    kept.key = place.second;
    kept.value = std::move(value);
    kept.stored = answer == RegistryAnswer::Found ? std::optional(std::move(stored)) : std::nullopt;
    // One warning covers a whole busy spell; WriteKept clears the flag once it has worked through
    // the kept changes.
    if (m_busyTold)
        return true;
    m_busyTold = true;
    CVsmLog* log = CVsmLog::Current();
    if (log && log->IsOpen())
        log->Log("Preference store busy (another program holds it); changes are kept and "
                 "written once it is free",
                 LOG_LEVEL_WARNING);
    return true;
}

// True means that no change is left waiting, not that each was stored. With now set, the retry
// interval is ignored.
bool CWinPreferences::WriteKept(bool now) {
    if (m_kept.empty())
        return true;
    if (!now && KnownBusy())
        return false;
    for (auto it = m_kept.begin(); it != m_kept.end();) {
        const Kept& kept = it->second;
        // Replaces the value only while the store still has the one the change was made over, so a
        // later change by another process is not overwritten.
        const RegistryChange change =
            m_registry.replaceValueIf(kept.path, kept.key, kept.stored, kept.value);
        // Stops at the first busy answer; this entry and those after it stay kept for the next
        // attempt.
        if (change == RegistryChange::Busy) {
            m_nextTry = std::chrono::steady_clock::now() + kBusyRetryInterval;
            return false;
        }
        // kept refers into the map entry, so the report must come before the erase. A failed
        // change is dropped as well and not tried again.
        if (change == RegistryChange::Failed)
            ReportFailure("writing", kept.path, kept.key);
        it = m_kept.erase(it);
    }
    // A later busy spell is told again.
    m_busyTold = false;
    return true;
}

void CWinPreferences::ReportFailure(const char* operation, const std::string& section,
                                    const std::string& key) {
    // The exchange lets one caller through, even among several threads; further failures stay
    // silent while m_failing is set.
    if (m_failing.exchange(true))
        return;
    // Only a log that already exists is used: the log reads its own level from
    // this store while it is being made.
    CVsmLog* log = CVsmLog::Current();
    if (log && log->IsOpen())
        log->Log(std::string("Preference store did not answer; ") + operation + " of \"" + section +
                     "\"/\"" + key + "\" failed",
                 LOG_LEVEL_ERROR);
}

std::optional<RegistryValue> CWinPreferences::Read(const std::string& section,
                                                   const std::string& key) {
    const std::string path = m_root + section;
    {
        // The lock covers this block only, because EnsureSection below takes the same mutex.
        std::lock_guard lock(m_keptMutex);
        WriteKept(false);
        std::optional<RegistryValue> kept;
        // A kept deletion returns an empty value here. Going on to the database would bring back
        // the value that is still stored there.
        if (FindKept(PlaceOf(path, key), kept))
            return kept;
    }
    RegistryValue value;
    switch (m_registry.getValue(path, key, value)) {
    case RegistryAnswer::Found:
        NoteAnswered();
        return value;
    case RegistryAnswer::Failed:
        ReportFailure("reading", section, key);
        return std::nullopt;
    case RegistryAnswer::Missing:
        break;
    }
    // A missing value is a normal answer, not a failure. The read creates its section on the way,
    // and only a failure to do so is reported.
    if (EnsureSection(path))
        NoteAnswered();
    else
        ReportFailure("reading", section, key);
    return std::nullopt;
}

// True means stored or kept for later, so a caller cannot tell from it that the value has reached
// the database.
bool CWinPreferences::Write(const std::string& section, const std::string& key,
                            const RegistryValue& value) {
    const std::string path = m_root + section;
    // Held across the write: a change kept earlier never lands over a later one.
    std::lock_guard lock(m_keptMutex);
    // Behind changes still kept, or while the database is known busy, the
    // value is kept too, without waiting again.
    if (!WriteKept(false) || KnownBusy()) {
        // KnownBusy is tested on its own because WriteKept returns true when nothing is kept, even
        // inside an interval started by EnsureSection.
        if (Keep(PlaceOf(path, key), value))
            return true;
        ReportFailure("writing", section, key);
        return false;
    }
    switch (m_registry.writeValue(path, key, value)) {
    case RegistryChange::Done:
        NoteAnswered();
        return true;
    case RegistryChange::Busy:
        // The database became busy just now, so the value is kept. If even that fails, the case
        // falls through and is reported as a failed write.
        if (Keep(PlaceOf(path, key), value))
            return true;
        [[fallthrough]];
    default:
        ReportFailure("writing", section, key);
        return false;
    }
}

std::string CWinPreferences::GetString(const std::string& section, const std::string& key,
                                       const std::string& defaultValue) {
    const auto value = Read(section, key);
    if (!value)
        return defaultValue;
    // The stored kind is not checked: the text runs to the first NUL.
    const auto& bytes = value->bytes;
    const auto* begin = reinterpret_cast<const char*>(bytes.data());
    // The size bounds the search, so bytes without a NUL are returned whole; the bytes "ab", NUL,
    // "c" give "ab".
    return std::string(begin, strnlen(begin, bytes.size()));
}

std::string CWinPreferences::GetString(const std::string& section, const std::string& key,
                                       const char* defaultValue) {
    return GetString(section, key, std::string(defaultValue ? defaultValue : ""));
}

int32_t CWinPreferences::GetLong(const std::string& section, const std::string& key,
                                 int32_t defaultValue) {
    const auto value = Read(section, key);
    // A value of more than four bytes counts as unusable and gives the default. An existing value
    // with no bytes gives 0 instead.
    if (!value || value->bytes.size() > 4)
        return defaultValue;
    // Whatever the stored kind, up to four bytes fill the integer from its low end.
    uint8_t bytes[4] = {};
    // Missing high bytes stay 0: the bytes 2C 01 give 300, and FF FF gives 65535, not -1.
    std::copy(value->bytes.begin(), value->bytes.end(), bytes);
    return static_cast<int32_t>(vsm::le::Get32(bytes));
}

std::string CWinPreferences::GetIndexedString(const std::string& section, int16_t index,
                                              const std::string& defaultValue) {
    // The key is the index in decimal, so 7 is stored under "7"; SetIndexedString forms it the
    // same way.
    return GetString(section, std::to_string(index), defaultValue);
}

bool CWinPreferences::SetString(const std::string& section, const std::string& key,
                                const std::string& value) {
    RegistryValue stored{RegistryValueKind::String, {value.begin(), value.end()}};
    // The closing NUL is stored with the text, so "ab" takes three bytes; GetString stops at it.
    stored.bytes.push_back(0);
    return Write(section, key, stored);
}

bool CWinPreferences::SetString(const std::string& section, const std::string& key,
                                const char* value) {
    return SetString(section, key, std::string(value ? value : ""));
}

bool CWinPreferences::SetLong(const std::string& section, const std::string& key, int32_t value) {
    RegistryValue stored{RegistryValueKind::Number, std::vector<uint8_t>(4)};
    vsm::le::Put32(stored.bytes.data(), static_cast<uint32_t>(value));
    return Write(section, key, stored);
}

bool CWinPreferences::SetIndexedString(const std::string& section, int16_t index,
                                       const std::string& value) {
    return SetString(section, std::to_string(index), value);
}

// Returns true when a value was there and its removal is done or kept for later.
bool CWinPreferences::DeleteValue(const std::string& section, const std::string& key) {
    const std::string path = m_root + section;
    const Place place = PlaceOf(path, key);
    std::lock_guard lock(m_keptMutex);
    std::optional<RegistryValue> kept;
    // Looked up before the section test, since a kept change may belong to a section the database
    // does not have yet.
    const bool keptHere = FindKept(place, kept);
    if (!keptHere && !m_registry.keyExists(path))
        return false;
    // What a deletion kept for later answers: whether the value is there now.
    const auto keepDeletion = [&] {
        RegistryValue stored;
        // A kept change decides first: a kept value counts as existing, a kept deletion does not.
        // Deleting twice while the database is busy thus answers true, then false.
        const bool existed = keptHere
                                 ? kept.has_value()
                                 : m_registry.getValue(path, key, stored) == RegistryAnswer::Found;
        // Keep stands on the left so that the deletion is recorded even when there was no value to
        // delete.
        return Keep(place, std::nullopt) && existed;
    };
    if (!WriteKept(false) || KnownBusy())
        return keepDeletion();
    switch (m_registry.removeValue(path, key)) {
    case RegistryChange::Done:
        return true;
    case RegistryChange::Busy:
        return keepDeletion();
    default:
        return false;
    }
}

int32_t CWinPreferences::Reserved(const std::string&, const std::string&) {
    return kReservedAnswer;
}

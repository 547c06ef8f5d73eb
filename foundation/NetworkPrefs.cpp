/*
 * Keeps the network settings as atomic numbers and exchanges them with one stored text of
 * key=value pairs. A single table drives the defaults, the lookup by key, the written text and the
 * range check, so a setting is described in one place. An instance with a store starts from the
 * defaults, then reads the stored text or, when that is empty, writes the defaults out. Two
 * accessors share instances under a lock: one for the current preferences root, one for the
 * library's own root.
 */
#include "foundation/NetworkPrefs.h"

#include "foundation/LogScope.h"
#include "foundation/Preferences.h"
#include "foundation/WinPreferences.h"
#include "platform/Registry.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>
#include <mutex>

namespace {

constexpr const char* kSection = "NetPrefs";
constexpr const char* kValueName = "More Netpref";
constexpr uint32_t kMaxSeconds = 86400;
constexpr uint32_t kMaxRetries = 100;
constexpr uint32_t kMinBuffer = 512;
constexpr uint32_t kMaxBuffer = 65536;
// Serves as the maximum of keys without an upper bound, so that the clamp can only raise them to
// their minimum.
constexpr uint32_t kNoLimit = std::numeric_limits<uint32_t>::max();
// How often the library's text is looked for while it is not stored yet (or
// the store is busy): a busy store holds each look for its busy time-out.
constexpr std::chrono::seconds kLibraryTextRetry{10};

// One setting: its key, the member it sets, its default and its permitted range. Keys must be
// spelled in lower case without digits, because LoadText() folds capitals and drops digits before
// the lookup.
struct PrefKey {
    const char* key;
    std::atomic<uint32_t> CNetworkPrefs::*value;
    uint32_t defaultValue;
    uint32_t minimum;
    uint32_t maximum;
};

// In the order the stored text lists them.
const PrefKey kKeys[] = {
    {"ping_frequency", &CNetworkPrefs::m_pingFrequency, 15, 1, kMaxSeconds},
    {"ftp_retries", &CNetworkPrefs::m_ftpRetries, 3, 0, kMaxRetries},
    {"send_buf_size", &CNetworkPrefs::m_sendBufSize, 512, kMinBuffer, kMaxBuffer},
    {"rcv_buf_size", &CNetworkPrefs::m_rcvBufSize, 4096, kMinBuffer, kMaxBuffer},
    {"dns_timeout", &CNetworkPrefs::m_dnsTimeout, 20, 1, kMaxSeconds},
    {"connect_timeout", &CNetworkPrefs::m_connectTimeout, 20, 1, kMaxSeconds},
    {"send_timeout", &CNetworkPrefs::m_sendTimeout, 480, 1, kMaxSeconds},
    {"rcv_timeout", &CNetworkPrefs::m_rcvTimeout, 480, 1, kMaxSeconds},
    {"cntl_msg_rsp_timeout", &CNetworkPrefs::m_cntlMsgRspTimeout, 48, 1, kMaxSeconds},
    // 0 is meaningful here: every ping counts as answered at once.
    {"ping_rsp_timeout", &CNetworkPrefs::m_pingRspTimeout, 32, 0, kMaxSeconds},
    {"mediad_rsp_timeout", &CNetworkPrefs::m_mediadRspTimeout, 45, 1, kMaxSeconds},
    {"srvr_rsp_timeout", &CNetworkPrefs::m_srvrRspTimeout, 48, 1, kMaxSeconds},
    {"srvr_cancel_timeout", &CNetworkPrefs::m_srvrCancelTimeout, 20, 1, kMaxSeconds},
    {"use_compact_auth", &CNetworkPrefs::m_useCompactAuth, 1, 0, kNoLimit},
    {"ping_rsp_grow_quantum", &CNetworkPrefs::m_pingRspGrowQuantum, 16, 0, kNoLimit},
    {"ping_rsp_wait_slices", &CNetworkPrefs::m_pingRspWaitSlices, 8, 1, kNoLimit},
    {"xfer_progress_freq", &CNetworkPrefs::m_xferProgressFreq, 1, 0, kNoLimit},
    {"post_time_slice", &CNetworkPrefs::m_postTimeSlice, 12, 0, kNoLimit},
    {"download_time_slice", &CNetworkPrefs::m_downloadTimeSlice, 2, 0, kNoLimit},
    {"post_complete_rsp_timeout", &CNetworkPrefs::m_postCompleteRspTimeout, 480, 1, kMaxSeconds},
    {"download_start_rsp_timeout", &CNetworkPrefs::m_downloadStartRspTimeout, 480, 1, kMaxSeconds},
    {"clobber_files", &CNetworkPrefs::m_clobberFiles, 1, 0, kNoLimit},
};

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// A signed decimal number of 32 bits (either signed or unsigned range), kept
// as its 32-bit pattern; false when there is none.
bool ReadNumber(const std::string& text, size_t& at, uint32_t& value) {
    while (at < text.size() && IsSpace(text[at]))
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '-' || text[at] == '+'))
        negative = text[at++] == '-';
    int64_t magnitude = 0;
    const size_t digitsStart = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
        magnitude = magnitude * 10 + (text[at++] - '0');
        // Checked after each digit, so the 64-bit magnitude cannot overflow however long the
        // number is.
        if (magnitude > int64_t(std::numeric_limits<uint32_t>::max()))
            return false;
    }
    if (at == digitsStart || (negative && magnitude > int64_t(1) << 31))
        return false;
    // Negative numbers wrap to their 32-bit pattern: "-1" becomes 4294967295, which Clamp() later
    // cuts to 86400 for ping_frequency but leaves alone where the maximum is kNoLimit.
    value = static_cast<uint32_t>(negative ? -magnitude : magnitude);
    return true;
}

} // namespace

CNetworkPrefs::CNetworkPrefs() {
    SetDefaults();
}

CNetworkPrefs::CNetworkPrefs(CPreferences* store) : m_store(store) {
    // The defaults go in before the text is read, so that keys it doesn't mention keep them.
    SetDefaults();
    const std::string text = m_store ? m_store->GetString(kSection, kValueName, "") : "";
    if (text.empty())
        Save();
    else
        LoadText(text);
    m_stale = false;
}

CNetworkPrefs::~CNetworkPrefs() = default;

void CNetworkPrefs::SetDefaults() {
    for (const PrefKey& key : kKeys)
        (this->*key.value).store(key.defaultValue);
}

std::atomic<uint32_t>* CNetworkPrefs::FindValue(const std::string& key) {
    for (const PrefKey& entry : kKeys) {
        if (key == entry.key)
            return &(this->*entry.value);
    }
    // An unknown key gets a scratch value to write to, so its number is read past and the keys
    // after it still count.
    return &m_scratch;
}

std::string CNetworkPrefs::FormatText() const {
    std::string text;
    // The space after each pair is harmless when read back, since LoadText() leaves it out of the
    // next key.
    for (const PrefKey& key : kKeys)
        text += std::string(key.key) + "=" + std::to_string((this->*key.value).load()) + " ";
    return text;
}

void CNetworkPrefs::Save() {
    if (m_store)
        m_store->SetString(kSection, kValueName, FormatText());
}

// Reads pairs until the text ends or a number is missing, then clamps. Characters outside the key
// range are dropped, so "Ping_Frequency = 30;ftp_retries=5" sets ping_frequency to 30 and
// ftp_retries to 5. When a key occurs twice, the later number wins.
void CNetworkPrefs::LoadText(const std::string& text) {
    CLogScope scope(LOG_SOURCE_SCOM, "CNetworkPrefs::LoadText");
    size_t at = 0;
    for (;;) {
        // Only the characters A to ~ make up a key, capitals folded to lower case.
        std::string key;
        bool keyEnded = false;
        while (at < text.size()) {
            const unsigned char c = static_cast<unsigned char>(text[at++]);
            if (c == '=') {
                keyEnded = true;
                break;
            }
            if (c >= 'A' && c <= 'Z')
                key += static_cast<char>(c - 'A' + 'a');
            else if (c >= 65 && c <= 126)
                key += static_cast<char>(c);
        }
        // The text ran out before another "=", as it does after the space that ends the last pair.
        if (!keyEnded)
            break;
        uint32_t value = 0;
        // Pairs read before this point keep their numbers; the rest of the text is ignored.
        if (!ReadNumber(text, at, value)) {
            VSM_LOG(LOG_LEVEL_WARNING, "NetPrefs: no number for " << key << "; reading stops");
            break;
        }
        FindValue(key)->store(value);
    }
    Clamp();
}

void CNetworkPrefs::Clamp() {
    for (const PrefKey& key : kKeys) {
        std::atomic<uint32_t>& value = this->*key.value;
        // For example, a send_buf_size of 100 becomes 512 and one of 100000 becomes 65536.
        const uint32_t clamped = std::clamp(value.load(), key.minimum, key.maximum);
        if (clamped == value.load())
            continue;
        VSM_LOG(LOG_LEVEL_WARNING, "NetPrefs: " << key.key << "=" << value.load()
                                                << " is out of range; using " << clamped);
        value.store(clamped);
    }
}

std::shared_ptr<CNetworkPrefs> GetNetworkPrefs() {
    static std::mutex mutex;
    static std::shared_ptr<CNetworkPrefs> instance;
    std::lock_guard lock(mutex);
    // A dirty instance is replaced, not refilled, so callers still holding the old one keep a
    // valid object.
    if (!instance || instance->IsDirty()) {
        try {
            CPreferences* store = GetPreferences();
            instance =
                store ? std::make_shared<CNetworkPrefs>(store) : std::make_shared<CNetworkPrefs>();
        } catch (...) {
            // The shared instance is left as it was, so the next call tries the store again while
            // this one gets plain defaults.
            static const auto defaults = std::make_shared<CNetworkPrefs>();
            return defaults;
        }
    }
    return instance;
}

std::shared_ptr<CNetworkPrefs> GetLibraryNetworkPrefs() {
    // With the same root for both, one instance serves both accessors.
    if (std::strcmp(PreferencesRoot(), LibraryPreferencesRoot()) == 0)
        return GetNetworkPrefs();
    static std::mutex mutex;
    static std::shared_ptr<CNetworkPrefs> instance = std::make_shared<CNetworkPrefs>();
    static bool found = false;
    static std::chrono::steady_clock::time_point nextLook{};
    std::lock_guard lock(mutex);
    const auto now = std::chrono::steady_clock::now();
    // Once the text has been found, the instance stays for the life of the process; until then the
    // defaults are returned between looks.
    if (found || now < nextLook)
        return instance;
    // Set before the store is opened, so a look that fails or throws also waits out the interval.
    nextLook = now + kLibraryTextRetry;
    std::string text;
    try {
        CWinPreferences store(vsm::platform::Registry::defaultDatabasePath(),
                              LibraryPreferencesRoot());
        if (store.IsUsable())
            text = store.GetString(kSection, kValueName, "");
    } catch (...) {
    }
    // No text, an unusable store and an exception all end here, with the defaults still in place
    // and another look due later.
    if (text.empty())
        return instance;
    // A fresh instance: whoever holds the defaults keeps them unchanged.
    auto loaded = std::make_shared<CNetworkPrefs>();
    // This instance was made without a store, so loading changes only memory and nothing is
    // written back to the library's preferences.
    loaded->LoadText(text);
    instance = std::move(loaded);
    found = true;
    return instance;
}

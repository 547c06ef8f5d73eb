#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

class CPreferences;

// The time-outs, retry counts and sizes of the server link and the media
// transfers, stored as one text of "key=value " pairs in the string value
// "More Netpref" of section "NetPrefs". Users read the value they need through
// GetNetworkPrefs at the moment of use.
//
// Values are atomic: the ping thread raises m_pingRspTimeout while others read
// it. What the store holds is clamped on load to ranges that work (a slice
// count of 0 would divide by zero, a buffer of 0 bytes would never move data).
class CNetworkPrefs {
public:
    // The defaults only; never loaded or saved.
    CNetworkPrefs();
    // The defaults, then what the store holds; a store holding nothing gets
    // the defaults saved.
    explicit CNetworkPrefs(CPreferences* store);
    virtual ~CNetworkPrefs();
    CNetworkPrefs(const CNetworkPrefs&) = delete;
    CNetworkPrefs& operator=(const CNetworkPrefs&) = delete;

    // Writes the text of the current values to the store.
    void Save();
    // The value stored under a key; for an unknown key a scratch value that
    // nobody reads.
    std::atomic<uint32_t>* FindValue(const std::string& key);
    // The next GetNetworkPrefs loads a fresh instance; this one stays valid
    // for whoever still holds it.
    void SetDirty() { m_stale = true; }
    bool IsDirty() const { return m_stale; }
    void SetDefaults();

    // The stored text of the current values, in the save order.
    std::string FormatText() const;
    // Reads pairs from a stored text into the values, then clamps them.
    void LoadText(const std::string& text);

    // Seconds to milliseconds, in 64 bits.
    static int64_t Milliseconds(uint32_t seconds) { return int64_t(seconds) * 1000; }

    std::atomic<uint32_t> m_pingFrequency;
    std::atomic<uint32_t> m_ftpRetries;
    std::atomic<uint32_t> m_sendBufSize;
    std::atomic<uint32_t> m_rcvBufSize;
    std::atomic<uint32_t> m_dnsTimeout;
    std::atomic<uint32_t> m_connectTimeout;
    std::atomic<uint32_t> m_sendTimeout;
    std::atomic<uint32_t> m_mediadRspTimeout;
    std::atomic<uint32_t> m_useCompactAuth;
    std::atomic<uint32_t> m_rcvTimeout;
    std::atomic<uint32_t> m_pingRspGrowQuantum;
    std::atomic<uint32_t> m_pingRspWaitSlices;
    std::atomic<uint32_t> m_cntlMsgRspTimeout;
    std::atomic<uint32_t> m_pingRspTimeout;
    std::atomic<uint32_t> m_srvrRspTimeout;
    std::atomic<uint32_t> m_srvrCancelTimeout;
    std::atomic<uint32_t> m_postCompleteRspTimeout;
    std::atomic<uint32_t> m_downloadStartRspTimeout;
    std::atomic<uint32_t> m_xferProgressFreq;
    std::atomic<uint32_t> m_postTimeSlice;
    std::atomic<uint32_t> m_downloadTimeSlice;
    std::atomic<uint32_t> m_clobberFiles;

private:
    void Clamp();

    CPreferences* m_store = nullptr;
    std::atomic<bool> m_stale{false};
    std::atomic<uint32_t> m_scratch{0};
};

// The process-wide instance, loaded at the first call and again after
// SetDirty; the caller's reference keeps an instance alive however the next
// call goes. Without a preference store, or when loading fails, an instance
// holding the defaults.
std::shared_ptr<CNetworkPrefs> GetNetworkPrefs();

// The network preferences the library reads, whose control-message time-out
// bounds its wait for each answer of the control application. In the library
// its own; in the control application the library's stored text, read from
// the library's root of the same per-user store and never written. Read once
// it is found (the library, too, reads its text once); until then the
// defaults, which the library uses as long as it stores none, and the store
// is asked again now and then.
std::shared_ptr<CNetworkPrefs> GetLibraryNetworkPrefs();

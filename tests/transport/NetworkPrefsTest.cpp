/*
 * Checks how CNetworkPrefs reads its one stored text of key=value pairs, limits the values and
 * writes the text back. Most tests seed a fresh MemoryPreferences, build the object on it and look
 * at single values through FindValue. The last two go through GetPreferences instead, whose entry
 * outlives a test, so they delete it when they are done.
 */
#include "transport/NetworkPrefs.h"

#include "foundation/Preferences.h"
#include "foundation/WinPreferences.h"
#include "platform/Registry.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// Compared byte for byte with the saved text, so the order of the pairs and the space after the
// last one both matter.
const std::string kDefaultText =
    "ping_frequency=15 ftp_retries=3 send_buf_size=512 rcv_buf_size=4096 dns_timeout=20 "
    "connect_timeout=20 send_timeout=480 rcv_timeout=480 cntl_msg_rsp_timeout=48 "
    "ping_rsp_timeout=32 mediad_rsp_timeout=45 srvr_rsp_timeout=48 srvr_cancel_timeout=20 "
    "use_compact_auth=1 ping_rsp_grow_quantum=16 ping_rsp_wait_slices=8 xfer_progress_freq=1 "
    "post_time_slice=12 download_time_slice=2 post_complete_rsp_timeout=480 "
    "download_start_rsp_timeout=480 clobber_files=1 ";

// A preference store in memory that counts its writes.
class MemoryPreferences : public CPreferences {
public:
    // Section and key are joined as "NetPrefs/More Netpref". The default is returned only for an
    // entry that is absent; one stored as empty text comes back empty.
    std::string GetString(const std::string& section, const std::string& key,
                          const std::string& defaultValue) override {
        auto it = m_values.find(section + "/" + key);
        return it == m_values.end() ? defaultValue : it->second;
    }
    std::string GetString(const std::string& section, const std::string& key,
                          const char* defaultValue) override {
        return GetString(section, key, std::string(defaultValue));
    }
    // Numbers are not kept here: reads give the default and SetLong reports failure. The tests
    // need only the text entry.
    int32_t GetLong(const std::string&, const std::string&, int32_t defaultValue) override {
        return defaultValue;
    }
    std::string GetIndexedString(const std::string&, int16_t, const std::string& value) override {
        return value;
    }
    bool SetString(const std::string& section, const std::string& key,
                   const std::string& value) override {
        // Counts every write, even one that stores the same text again, so a needless save shows
        // up.
        ++writes;
        m_values[section + "/" + key] = value;
        return true;
    }
    bool SetString(const std::string& section, const std::string& key, const char* value) override {
        return SetString(section, key, std::string(value));
    }
    bool SetLong(const std::string&, const std::string&, int32_t) override { return false; }
    bool SetIndexedString(const std::string&, int16_t, const std::string&) override {
        return false;
    }
    bool DeleteValue(const std::string&, const std::string&) override { return false; }
    int32_t Reserved(const std::string&, const std::string&) override { return 10; }

    // Includes the test's own seeding. A test that stores one text and still finds 1 after
    // building the preferences knows that the constructor saved nothing.
    int writes = 0;

private:
    std::map<std::string, std::string> m_values;
};

} // namespace

TEST(NetworkPrefs, NothingStoredSavesTheDefaultsInTheSaveOrder) {
    MemoryPreferences store;
    CNetworkPrefs prefs(&store);
    // Pins the expected literal itself, so an accidental edit to it is noticed separately from a
    // change in the saved text.
    EXPECT_EQ(kDefaultText.size(), 450u);
    EXPECT_EQ(store.GetString("NetPrefs", "More Netpref", ""), kDefaultText);
    EXPECT_EQ(store.writes, 1);
    EXPECT_EQ(prefs.m_pingRspTimeout, 32u);
    EXPECT_EQ(prefs.m_rcvBufSize, 4096u);

    // The object's own order differs from the stored one; both agree on values.
    CNetworkPrefs reread(&store);
    EXPECT_EQ(reread.FormatText(), kDefaultText);
    // The second object found a stored text, so the count stays at the one write made by the
    // first.
    EXPECT_EQ(store.writes, 1);
}

// Pairs are applied over the defaults, from left to right, so the last of two equal keys wins.
// Keys match in any letter case, white space around the value is skipped, and an unknown key does
// not stop the reading.
TEST(NetworkPrefs, StoredTextsAreReadPairByPair) {
    struct Case {
        const char* text;
        const char* key;
        uint32_t value;
        // A second value from the same object shows whether the reading went on, or whether keys
        // that were not named kept their defaults.
        const char* otherKey;
        uint32_t otherValue;
    };
    // Two rows turn on 32-bit arithmetic. "-1" wraps to 4294967295, which clobber_files keeps.
    // 99999999999 does not fit, so it counts as no number: ftp_retries stays 3 and the later
    // ping_frequency=30 is not reached, leaving 15.
    const Case cases[] = {
        {"ping_frequency=30", "ping_frequency", 30, "ftp_retries", 3},
        {"PING_FREQUENCY=30", "ping_frequency", 30, "send_timeout", 480},
        {"ping_frequency = 30", "ping_frequency", 30, "ping_rsp_timeout", 32},
        {"bogus=7 ftp_retries=5", "ftp_retries", 5, "ping_frequency", 15},
        {"ping_frequency", "ping_frequency", 15, "ftp_retries", 3},
        {"ping_frequency=20 ping_frequency=25", "ping_frequency", 25, "ftp_retries", 3},
        {"clobber_files=-1", "clobber_files", 4294967295u, "ping_frequency", 15},
        {"ping1_frequency=30", "ping_frequency", 30, "ftp_retries", 3},
        {"ping_frequency=\t\n30\nftp_retries=4", "ping_frequency", 30, "ftp_retries", 4},
        // A value that is no number stops the reading; the key keeps its value.
        {"ping_frequency=abc ftp_retries=5", "ping_frequency", 15, "ftp_retries", 3},
        {"ftp_retries=5 ping_frequency=abc", "ftp_retries", 5, "ping_frequency", 15},
        {"ftp_retries=99999999999 ping_frequency=30", "ftp_retries", 3, "ping_frequency", 15},
    };
    for (const Case& c : cases) {
        MemoryPreferences store;
        store.SetString("NetPrefs", "More Netpref", c.text);
        CNetworkPrefs prefs(&store);
        EXPECT_EQ(prefs.FindValue(c.key)->load(), c.value) << c.text;
        EXPECT_EQ(prefs.FindValue(c.otherKey)->load(), c.otherValue) << c.text;
        EXPECT_EQ(store.writes, 1) << c.text << ": a stored text is never rewritten";
    }
}

TEST(NetworkPrefs, LoadedValuesAreClampedToWhatWorks) {
    struct Case {
        const char* text;
        const char* key;
        uint32_t loaded;
    };
    // The limits are inclusive and differ by key: 86400 passes unchanged and 90000 becomes 86400.
    // Zero is valid for ping_rsp_timeout and ftp_retries but is raised to 1 for connect_timeout.
    // "-1" wraps to 4294967295 first and so ends at the upper limit, not the lower.
    const Case cases[] = {
        {"ping_rsp_wait_slices=0", "ping_rsp_wait_slices", 1},
        {"send_buf_size=0", "send_buf_size", 512},
        {"rcv_buf_size=100000", "rcv_buf_size", 65536},
        {"rcv_buf_size=1024", "rcv_buf_size", 1024},
        {"connect_timeout=0", "connect_timeout", 1},
        {"ping_frequency=100000", "ping_frequency", 86400},
        {"cntl_msg_rsp_timeout=-1", "cntl_msg_rsp_timeout", 86400},
        {"ping_rsp_timeout=0", "ping_rsp_timeout", 0},
        {"ping_rsp_timeout=90000", "ping_rsp_timeout", 86400},
        {"ftp_retries=1000", "ftp_retries", 100},
        {"ftp_retries=0", "ftp_retries", 0},
        {"srvr_rsp_timeout=86400", "srvr_rsp_timeout", 86400},
    };
    for (const Case& c : cases) {
        MemoryPreferences store;
        store.SetString("NetPrefs", "More Netpref", c.text);
        CNetworkPrefs prefs(&store);
        EXPECT_EQ(prefs.FindValue(c.key)->load(), c.loaded) << c.text;
    }
}

TEST(NetworkPrefs, UnknownKeysReachOnlyAScratchValue) {
    CNetworkPrefs prefs;
    // An unknown key still yields a pointer that can be written to, so callers need no null check.
    std::atomic<uint32_t>* scratch = prefs.FindValue("bogus");
    EXPECT_NE(scratch, prefs.FindValue("ping_frequency"));
    scratch->store(77);
    EXPECT_EQ(prefs.FormatText(), kDefaultText);
    // A known key yields the address of the member itself, so a store through the pointer changes
    // the live setting.
    EXPECT_EQ(prefs.FindValue("ping_rsp_timeout"), &prefs.m_pingRspTimeout);
}

// SetDirty makes the next GetNetworkPrefs build a new object from the store; the old one keeps its
// values for as long as somebody holds it.
TEST(NetworkPrefs, AStaleInstanceStaysValidForItsHolder) {
    ASSERT_NE(GetPreferences(), nullptr);
    GetPreferences()->SetString("NetPrefs", "More Netpref", "ping_frequency=40");
    // An instance may be left from earlier use with other values; without this the new text would
    // not be read.
    GetNetworkPrefs()->SetDirty();
    std::shared_ptr<CNetworkPrefs> held = GetNetworkPrefs();
    EXPECT_EQ(held->m_pingFrequency, 40u);
    EXPECT_EQ(GetNetworkPrefs(), held);

    GetPreferences()->SetString("NetPrefs", "More Netpref", "ping_frequency=50");
    held->SetDirty();
    std::shared_ptr<CNetworkPrefs> fresh = GetNetworkPrefs();
    // The old object is still held, so the new one cannot reuse its address and comparing the
    // pointers is meaningful.
    EXPECT_NE(fresh, held);
    EXPECT_EQ(fresh->m_pingFrequency, 50u);
    EXPECT_EQ(held->m_pingFrequency, 40u);

    GetPreferences()->DeleteValue("NetPrefs", "More Netpref");
    // Comes after the deletion, so that the rebuilt instance finds no entry and returns to the
    // default of 15.
    fresh->SetDirty();
    EXPECT_EQ(GetNetworkPrefs()->m_pingFrequency, 15u);
}

// The library drops a control application that keeps it waiting for the
// library's own control-message time-out: the control application reads that
// one, from the library's root of the user's store, whatever it keeps itself,
// and never writes it.
TEST(NetworkPrefs, TheLibrarysTimeOutIsReadFromTheLibrarysRoot) {
    // With equal roots the second write below would replace the first, and the test would prove
    // nothing.
    ASSERT_STRNE(PreferencesRoot(), LibraryPreferencesRoot());
    CWinPreferences library(vsm::platform::Registry::defaultDatabasePath(),
                            LibraryPreferencesRoot());
    ASSERT_TRUE(library.SetString("NetPrefs", "More Netpref", "cntl_msg_rsp_timeout=7 "));
    ASSERT_TRUE(
        GetPreferences()->SetString("NetPrefs", "More Netpref", "cntl_msg_rsp_timeout=240 "));
    // The two roots hold different numbers, so a read from the wrong one would show 240.
    EXPECT_EQ(GetLibraryNetworkPrefs()->m_cntlMsgRspTimeout.load(), 7u);
    EXPECT_EQ(GetLibraryNetworkPrefs()->m_srvrRspTimeout.load(), 48u);
    // Saving would have written out the full list of keys; the unchanged short text shows that
    // nothing was written.
    EXPECT_EQ(library.GetString("NetPrefs", "More Netpref", ""), "cntl_msg_rsp_timeout=7 ");
    GetPreferences()->DeleteValue("NetPrefs", "More Netpref");
}

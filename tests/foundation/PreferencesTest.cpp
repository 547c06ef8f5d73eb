#include "foundation/Preferences.h"
#include "foundation/WinPreferences.h"
#include "platform/FreeSpace.h"
#include "platform/Registry.h"

#include "tests/support/ChildProcess.h"
#include "tests/support/Eventually.h"
#include "tests/support/Occurrences.h"
#include "tests/support/ScopedTestLog.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <unistd.h>

namespace {

constexpr const char* kLibraryRoot = "Software\\Vesmar Network\\VesmarControl\\2.7\\";
constexpr const char* kControlRoot = "Software\\Vesmar Network\\VesmarDelivery\\1.2\\";

class PreferencesTest : public ::testing::Test {
protected:
    vsm::test::TempFolder folder;
    std::string database = folder.file("registry.db");
    CWinPreferences preferences{database, kLibraryRoot};
};

} // namespace

TEST(Preferences, RootDependsOnTheBuild) {
#ifdef VSM_CONTROL_BUILD
    EXPECT_STREQ(PreferencesRoot(), kControlRoot);
#else
    EXPECT_STREQ(PreferencesRoot(), kLibraryRoot);
#endif
    ASSERT_NE(GetPreferences(), nullptr);
    EXPECT_EQ(GetPreferences(), GetPreferences());
}

TEST_F(PreferencesTest, ReadingAMissingValueGivesTheDefaultAndCreatesTheSection) {
    vsm::platform::Registry registry(database);
    EXPECT_FALSE(registry.keyExists(std::string(kLibraryRoot) + "Logging"));
    EXPECT_EQ(preferences.GetLong("Logging", "Logging Level", 5), 5);
    EXPECT_TRUE(registry.keyExists(std::string(kLibraryRoot) + "Logging"));
    EXPECT_EQ(preferences.GetString("Logging", "absent", "fallback"), "fallback");
}

TEST_F(PreferencesTest, StoredBytesFollowTheRegistryRules) {
    // A text is stored with its NUL: "12" is three bytes, read as a long they
    // fill the low bytes (0x00003231); a longer text gives the default.
    ASSERT_TRUE(preferences.SetString("S", "short", "12"));
    EXPECT_EQ(preferences.GetLong("S", "short", 7), 0x00003231);
    ASSERT_TRUE(preferences.SetString("S", "long", "1234"));
    EXPECT_EQ(preferences.GetLong("S", "long", 7), 7);

    // A long is four little-endian bytes; read as text it runs to the first NUL.
    ASSERT_TRUE(preferences.SetLong("S", "number", 0x00434241));
    EXPECT_EQ(preferences.GetString("S", "number", "d"), "ABC");
    EXPECT_EQ(preferences.GetLong("S", "number", 0), 0x00434241);
    ASSERT_TRUE(preferences.SetLong("S", "negative", -2));
    EXPECT_EQ(preferences.GetLong("S", "negative", 0), -2);

    // An empty text is a one-byte value holding the NUL, not a missing value.
    ASSERT_TRUE(preferences.SetString("S", "empty", ""));
    EXPECT_EQ(preferences.GetString("S", "empty", "default"), "");
    vsm::platform::Registry registry(database);
    vsm::platform::RegistryValue raw;
    ASSERT_EQ(registry.getValue(std::string(kLibraryRoot) + "S", "empty", raw),
              vsm::platform::RegistryAnswer::Found);
    EXPECT_EQ(raw.bytes, std::vector<uint8_t>{0});
}

TEST_F(PreferencesTest, IndexedTextsAreNamedByTheDecimalIndex) {
    ASSERT_TRUE(preferences.SetIndexedString("Param", 0, "zero"));
    ASSERT_TRUE(preferences.SetIndexedString("Param", -1, "minus one"));
    EXPECT_EQ(preferences.GetString("Param", "0", ""), "zero");
    EXPECT_EQ(preferences.GetString("Param", "-1", ""), "minus one");
    EXPECT_EQ(preferences.GetIndexedString("Param", -1, ""), "minus one");
    EXPECT_EQ(preferences.GetIndexedString("Param", 5, "none"), "none");
}

TEST_F(PreferencesTest, DeleteValueNeverCreatesASection) {
    EXPECT_FALSE(preferences.DeleteValue("Nowhere", "x"));
    vsm::platform::Registry registry(database);
    EXPECT_FALSE(registry.keyExists(std::string(kLibraryRoot) + "Nowhere"));

    ASSERT_TRUE(preferences.SetString("Here", "x", "1"));
    EXPECT_TRUE(preferences.DeleteValue("Here", "x"));
    EXPECT_EQ(preferences.GetString("Here", "x", "gone"), "gone");
}

TEST_F(PreferencesTest, ReservedOperationAnswersTenAndTouchesNothing) {
    CPreferences& store = preferences;
    EXPECT_EQ(store.Reserved("Logging", "Logging Level"), 10);
    vsm::platform::Registry registry(database);
    EXPECT_FALSE(registry.keyExists(std::string(kLibraryRoot) + "Logging"));
}

TEST_F(PreferencesTest, EachRootKeepsItsOwnValues) {
    CWinPreferences control(database, kControlRoot);
    ASSERT_TRUE(preferences.SetLong("Logging", "Logging Level", 3));
    ASSERT_TRUE(control.SetLong("Logging", "Logging Level", 1));
    EXPECT_EQ(preferences.GetLong("Logging", "Logging Level", 5), 3);
    EXPECT_EQ(control.GetLong("Logging", "Logging Level", 5), 1);
}

// A store that cannot be opened says why in the user's words: a damaged one
// is damaged, and a full disk is blamed only when the disk has no room.
TEST(Preferences, AStoreThatCannotBeOpenedIsNamedForWhatItIs) {
    vsm::test::TempFolder folder;
    vsm::test::writeFile(folder.file("text.db"),
                         "user=ann\nthis is no database, whatever it says\n");
    struct Case {
        std::string path;
        uint64_t room;
        std::string said;
    };
    const Case cases[] = {
        {folder.file("text.db"), 1 << 30, "is damaged"},
        {folder.file("text.db"), 0, "is damaged"},
        {folder.file("missing/r.db"), 1 << 30, "cannot be used"},
        {folder.file("missing/r.db"), 0, "nothing can be written in " + folder.file("missing")},
    };
    for (const Case& c : cases) {
        vsm::platform::setFreeSpaceProbe([&c](const std::string&) { return c.room; });
        CWinPreferences store(c.path, kLibraryRoot);
        vsm::platform::setFreeSpaceProbe({});
        EXPECT_FALSE(store.IsUsable()) << c.path;
        // A use of the store that cannot answer keeps the reason it did not open.
        EXPECT_FALSE(store.SetString("Logon", "User", "ann"));
        const std::string said = DescribePreferenceStoreFault(store.Fault(), c.path);
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
        EXPECT_EQ(said.find("full") != std::string::npos,
                  c.room == 0 && c.path.find("missing") != std::string::npos)
            << said;
    }
}

VSM_TEST_CHILD(preferences_writer) {
    CPreferences* preferences = GetPreferences();
    if (!preferences)
        return 2;
    return preferences->SetString("Shared", args.at(0), args.at(1)) ? 0 : 1;
}

TEST(Preferences, AValueWrittenByOneProcessIsReadByAnotherAtOnce) {
    CPreferences* preferences = GetPreferences();
    ASSERT_NE(preferences, nullptr);
    EXPECT_EQ(preferences->GetString("Shared", "greeting", "none"), "none");
    for (const char* text : {"hello", "again"}) {
        auto child = vsm::test::ChildProcess::start("preferences_writer", {"greeting", text});
        ASSERT_EQ(child.wait(), 0);
        EXPECT_EQ(preferences->GetString("Shared", "greeting", "none"), text);
    }
}

// Holds a write transaction on the database args[0]: creates the file args[1]
// once it holds it, and ends it when the file args[2] appears (or after 20 s).
VSM_TEST_CHILD(write_lock_holder) {
    sqlite3* db = nullptr;
    if (sqlite3_open(args.at(0).c_str(), &db) != SQLITE_OK ||
        sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return 1;
    }
    vsm::test::writeFile(args.at(1), "");
    vsm::test::Eventually([&] { return access(args.at(2).c_str(), F_OK) == 0; }, 20000);
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return 0;
}

namespace {

// Another process holding a write transaction for as long as it lives.
class ForeignWriter {
public:
    ForeignWriter(const vsm::test::TempFolder& folder, const std::string& database)
        : m_held(folder.file("held")), m_release(folder.file("release")),
          m_child(
              vsm::test::ChildProcess::start("write_lock_holder", {database, m_held, m_release})) {}
    ~ForeignWriter() { EXPECT_EQ(Release(), 0); }

    bool WaitUntilHeld() const {
        return vsm::test::Eventually([this] { return access(m_held.c_str(), F_OK) == 0; }, 5000);
    }
    int Release() {
        if (m_status < 0) {
            vsm::test::writeFile(m_release, "");
            m_status = m_child.wait();
        }
        return m_status;
    }

private:
    std::string m_held;
    std::string m_release;
    vsm::test::ChildProcess m_child;
    int m_status = -1;
};

} // namespace

TEST_F(PreferencesTest, ReadsAnswerWhileAnotherProcessWrites) {
    ASSERT_TRUE(preferences.SetString("Logon", "User", "anna"));
    ASSERT_TRUE(preferences.SetLong("Logon", "Port", 7001));
    ForeignWriter writer(folder, database);
    ASSERT_TRUE(writer.WaitUntilHeld());

    // Waiting out the writer would give the defaults after the busy time-out.
    struct Case {
        const char* key;
        std::string expected;
    };
    for (const Case& c : {Case{"User", "anna"}, Case{"Absent", "default"}})
        EXPECT_EQ(preferences.GetString("Logon", c.key, std::string("default")), c.expected)
            << c.key;
    EXPECT_EQ(preferences.GetLong("Logon", "Port", 0), 7001);
    EXPECT_EQ(writer.Release(), 0);
}

// Another program holding the database (an open write transaction) must not
// hold every caller for long, nor lose what they change: the store waits
// briefly, keeps the change, reads it back in this process and writes it once
// the database is free, at a later call or when the store goes.
TEST_F(PreferencesTest, ChangesABusyStoreRefusesAreKeptAndWrittenOnceItIsFree) {
    ScopedTestLog log;
    auto impatient =
        std::make_unique<CWinPreferences>(database, kLibraryRoot, std::chrono::milliseconds(50));
    ASSERT_TRUE(impatient->SetString("Logon", "User", "anna"));
    ASSERT_TRUE(impatient->SetString("Logon", "Gone", "x"));
    const auto changeWhileHeld = [&](const std::string& before, const std::string& user) {
        // The files of an earlier writer would say this one holds it already.
        std::remove(folder.file("held").c_str());
        std::remove(folder.file("release").c_str());
        ForeignWriter writer(folder, database);
        ASSERT_TRUE(writer.WaitUntilHeld());
        EXPECT_TRUE(impatient->SetString("Logon", "User", user));
        EXPECT_TRUE(impatient->SetLong("New", "Port", 1));
        EXPECT_TRUE(impatient->DeleteValue("Logon", "Gone"));
        EXPECT_FALSE(impatient->DeleteValue("Logon", "Never"));
        // This process reads what it changed; another reads what is stored.
        struct Case {
            const char* section;
            const char* key;
            std::string kept;
            std::string stored;
        };
        for (const Case& c :
             {Case{"Logon", "User", user, before}, Case{"Logon", "Gone", "default", "x"},
              Case{"New", "Absent", "default", "default"}}) {
            EXPECT_EQ(impatient->GetString(c.section, c.key, std::string("default")), c.kept)
                << c.key;
            EXPECT_EQ(preferences.GetString(c.section, c.key, std::string("default")), c.stored)
                << c.key;
        }
        EXPECT_EQ(impatient->GetLong("New", "Port", 0), 1);
    };
    const auto stored = [&](const std::string& user) {
        return preferences.GetString("Logon", "User", std::string("default")) == user &&
               preferences.GetLong("New", "Port", 0) == 1 &&
               preferences.GetString("Logon", "Gone", std::string("default")) == "default";
    };

    ASSERT_NO_FATAL_FAILURE(changeWhileHeld("anna", "bert"));
    // A later call, once the database is due to be tried again, writes them.
    EXPECT_TRUE(vsm::test::Eventually([&] {
        impatient->GetLong("Logging", "Logging Level", 5);
        return stored("bert");
    }));

    ASSERT_TRUE(impatient->SetString("Logon", "Gone", "x"));
    ASSERT_NO_FATAL_FAILURE(changeWhileHeld("bert", "carl"));
    // The store that goes writes what it still keeps.
    impatient.reset();
    EXPECT_TRUE(stored("carl"));

    // Each busy spell is told once, and never as a store that cannot answer.
    const std::string text = log.Text();
    EXPECT_EQ(vsm::test::Occurrences(text, "Preference store busy"), 2u) << text;
    EXPECT_EQ(text.find("did not answer"), std::string::npos) << text;
}

// A change kept while the database was busy is older than one another process
// stores once it is free: it never lands over that one, and a kept removal
// never removes it, whether this process reads the place first or only
// writes what it kept as the store goes.
TEST_F(PreferencesTest, AKeptChangeNeverLandsOverALaterOneOfAnotherProcess) {
    struct Case {
        const char* key;
        const char* before; // null: missing
        const char* kept;   // null: this process removes it while busy
        const char* later;  // null: the other process removes it once free
    };
    const Case cases[] = {
        {"Set", "anna", "bert", "carl"},
        {"Removed", "x", nullptr, "y"},
        {"New", nullptr, "one", "two"},
        {"LaterRemoved", "w", "z", nullptr},
    };
    for (const bool readFirst : {false, true}) {
        SCOPED_TRACE(readFirst ? "read before the store goes" : "written as the store goes");
        const std::string section = readFirst ? "Read" : "Written";
        for (const Case& c : cases) {
            if (c.before) {
                ASSERT_TRUE(preferences.SetString(section, c.key, c.before));
            }
        }
        auto impatient = std::make_unique<CWinPreferences>(database, kLibraryRoot,
                                                           std::chrono::milliseconds(50));
        {
            std::remove(folder.file("held").c_str());
            std::remove(folder.file("release").c_str());
            ForeignWriter writer(folder, database);
            ASSERT_TRUE(writer.WaitUntilHeld());
            for (const Case& c : cases) {
                const bool kept = c.kept ? impatient->SetString(section, c.key, c.kept)
                                         : impatient->DeleteValue(section, c.key);
                EXPECT_TRUE(kept) << c.key;
            }
        }
        for (const Case& c : cases) {
            const bool changed = c.later ? preferences.SetString(section, c.key, c.later)
                                         : preferences.DeleteValue(section, c.key);
            ASSERT_TRUE(changed) << c.key;
        }
        const auto expected = [](const Case& c) { return std::string(c.later ? c.later : "-"); };
        if (readFirst) {
            for (const Case& c : cases)
                EXPECT_EQ(impatient->GetString(section, c.key, std::string("-")), expected(c))
                    << c.key;
        }
        impatient.reset();
        for (const Case& c : cases)
            EXPECT_EQ(preferences.GetString(section, c.key, std::string("-")), expected(c))
                << c.key;
    }
}

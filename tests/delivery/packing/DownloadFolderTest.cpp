#include "delivery/packing/DownloadFolder.h"

#include "delivery/packing/ExtractTarget.h"
#include "delivery/packing/RestoredFiles.h"

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr char kTicket[] = "0123456789abcdef0123456789abcdef";
const std::string kSpool = "Song_01234567_spool.vxsf";

bool IsFolder(const std::string& path) {
    return std::filesystem::is_directory(path);
}

TEST(DownloadFolderTest, NamesAreMadeSafeBeforeTheyNameAFolder) {
    const struct {
        const char* name;
        const char* safe;
    } cases[] = {
        {"Song", "Song"},   {"../../etc", "etc"}, {"a/b\\c", "abc"},        {".hidden", "hidden"},
        {"..", "Delivery"}, {"", "Delivery"},     {"tab\there", "tabhere"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SafeDeliveryName(c.name), c.safe) << c.name;
    const std::string longName = SafeDeliveryName(std::string(300, 'x'));
    EXPECT_FALSE(longName.empty());
    EXPECT_LE(longName.size(), 128u);
}

// A sender's name for the folder cannot carry what acts instead of showing
// onto the recipient's disk, where a file manager would let a bidi override
// turn "gnp.exe" into what reads as a picture; a long name is cut between
// characters.
TEST(DownloadFolderTest, ActingCharactersNeverReachTheFolderName) {
    const struct {
        const char* name;
        const char* safe;
    } cases[] = {
        {"Song\xE2\x80\xAEgnp.exe", "Songgnp.exe"},
        {"a\xE2\x81\xA6"
         "b\xE2\x80\x8B\xE2\x81\xA0\xEF\xBB\xBF\xC2\xAD"
         "c",
         "abc"},
        {"x\xE2\x80\xA8y\xE2\x80\xA9z", "xyz"},
        {"\xE3\x85\xA4", "Delivery"},
        {"Caf\xC3\xA9 \xE6\x9B\xB2", "Caf\xC3\xA9 \xE6\x9B\xB2"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SafeDeliveryName(c.name), c.safe) << c.name;
    std::string wide;
    for (int i = 0; i < 300; ++i)
        wide += "\xE6\x9B\xB2";
    const std::string cut = SafeDeliveryName(wide);
    EXPECT_LE(cut.size(), 128u);
    EXPECT_EQ(cut.size() % 3, 0u) << "no character is cut in two";
}

TEST(DownloadFolderTest, SpoolNameCarriesNamePrefixAndTicketPrefix) {
    EXPECT_EQ(ReceiveSpoolFileName("A very long delivery name", kTicket),
              "A very long deli_01234567_spool.vxsf");
    EXPECT_EQ(MaskTicketInPath("/x/Song_01234567_spool.vxsf", kTicket),
              "/x/Song_********_spool.vxsf");
}

TEST(DownloadFolderTest, NewDeliveryGetsAFolderOfItsNameAndTheLocationLosesItsSlash) {
    vsm::test::TempFolder root;
    const DownloadFolderChoice choice = CreateDownloadFolder(root.path() + "/", "Song", kTicket);
    EXPECT_EQ(choice.location, root.file("Song"));
    EXPECT_EQ(choice.downloadFolder, root.file("Song") + "/");
    EXPECT_EQ(choice.spoolPath, root.file("Song/") + kSpool);
    EXPECT_TRUE(IsFolder(root.file("Song")));
}

// Every recipient's spool of one delivery bears the same name: a folder that
// holds one, whole or partial, may be another receive's that runs now, and a
// new receive never takes it for its own.
TEST(DownloadFolderTest, ANewReceiveNeverTakesAFolderHoldingThisDeliverysSpool) {
    const struct {
        const char* what;
        const char* spoolFolder; // "" for the location itself
        const char* spool;
        const char* made;
    } cases[] = {
        {"a partial spool in the location", "", "Song_01234567_spool.vxsf.inc", "Song"},
        {"a whole spool in the delivery's folder", "Song", "Song_01234567_spool.vxsf", "Song 1"},
        {"a partial spool in the delivery's folder", "Song", "Song_01234567_spool.vxsf.inc",
         "Song 1"},
        {"a numbered folder's spool", "Song 1", "Song_01234567_spool.vxsf.inc", "Song"},
        {"a single file's work aside", ".Song.receiving", "Song_01234567_spool.vxsf", "Song"},
        {"another delivery's spool", "Song", "Song_fedcba98_spool.vxsf.inc", "Song 1"},
    };
    for (const auto& c : cases) {
        vsm::test::TempFolder root;
        const std::string holder = *c.spoolFolder ? root.file(c.spoolFolder) : root.path();
        std::filesystem::create_directories(holder);
        vsm::test::writeFile(holder + "/" + c.spool, "another receive's");
        const DownloadFolderChoice choice = CreateDownloadFolder(root.path(), "Song", kTicket);
        EXPECT_EQ(choice.error, 0) << c.what;
        EXPECT_EQ(choice.location, root.file(c.made)) << c.what;
        EXPECT_EQ(choice.downloadFolder, root.file(c.made) + "/") << c.what;
        EXPECT_EQ(choice.spoolPath, root.file(c.made) + "/" + kSpool) << c.what;
        EXPECT_TRUE(IsFolder(choice.location)) << c.what;
        EXPECT_EQ(vsm::test::readFile(holder + "/" + c.spool), "another receive's") << c.what;
    }
}

// The folder a receive's state names is the one it goes on in, whatever else
// holds a spool of the delivery beside it.
TEST(DownloadFolderTest, AReceiveGoesOnInTheFolderItsStateNames) {
    vsm::test::TempFolder root;
    std::filesystem::create_directory(root.file("Song"));
    vsm::test::writeFile(root.file("Song/") + kSpool + ".inc", "another receive's");
    std::filesystem::create_directory(root.file("Song 1"));
    const DownloadFolderChoice choice =
        ContinueDownloadFolder(root.file("Song 1"), "Song", kTicket);
    EXPECT_EQ(choice.error, 0);
    EXPECT_EQ(choice.location, root.file("Song 1"));
    EXPECT_EQ(choice.downloadFolder, root.file("Song 1/"));
    EXPECT_EQ(choice.spoolPath, root.file("Song 1/") + kSpool);
    EXPECT_FALSE(std::filesystem::exists(root.file("Song 2")));
}

// A receive stopped between naming its folder in its state and filling it
// finds the folder made, or makes it; one another receive has put files in,
// or made and holds to fill, is not taken.
TEST(DownloadFolderTest, AClaimedFolderIsMadeOrTakenWhileEmpty) {
    const struct {
        const char* what;
        bool there;
        bool filled;
        bool held;
        const char* used;
    } cases[] = {
        {"not made yet", false, false, false, "Song"},
        {"made, nothing in it", true, false, false, "Song"},
        {"made, another receive's files in it", true, true, false, "Song 1"},
        {"made by another receive still under way", false, false, true, "Song 1"},
    };
    for (const auto& c : cases) {
        vsm::test::TempFolder root;
        if (c.there)
            std::filesystem::create_directory(root.file("Song"));
        if (c.filled)
            vsm::test::writeFile(root.file("Song/") + kSpool + ".inc", "another receive's");
        const DownloadFolderChoice other =
            c.held ? CreateDownloadFolder(root.path(), "Song", kTicket) : DownloadFolderChoice();
        ASSERT_EQ(other.location, c.held ? root.file("Song") : "") << c.what;
        EXPECT_TRUE(IsClaimedFolder(root.file("Song/")));
        const DownloadFolderChoice choice =
            ContinueDownloadFolder(root.file("Song/"), "Song", kTicket);
        EXPECT_EQ(choice.error, 0) << c.what;
        EXPECT_EQ(choice.location, root.file(c.used)) << c.what;
        EXPECT_EQ(choice.spoolPath, root.file(c.used) + "/" + kSpool) << c.what;
        EXPECT_TRUE(IsFolder(choice.location)) << c.what;
    }
    EXPECT_FALSE(IsClaimedFolder("/x/Song"));
}

// Each name still free is handed over before its folder is made, so that a
// state names the folder before it exists.
TEST(DownloadFolderTest, EachFreeNameIsHandedOverBeforeItsFolderIsMade) {
    vsm::test::TempFolder root;
    std::filesystem::create_directory(root.file("Song"));
    std::vector<std::string> handed;
    const DownloadFolderChoice choice =
        CreateDownloadFolder(root.path(), "Song", kTicket, [&](const std::string& folder) {
            EXPECT_FALSE(std::filesystem::exists(folder)) << folder;
            handed.push_back(folder);
        });
    EXPECT_EQ(choice.location, root.file("Song 1"));
    EXPECT_EQ(handed, std::vector<std::string>{root.file("Song 1")});
}

// A delivery of one file, restored in its folder's place, its work files
// aside until the receipt is answered.
class SingleFileWorkFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directory(aside);
        vsm::test::writeFile(aside + "/" + kSpool, "whole");
        vsm::test::writeFile(aside + "/Song_01234567_spool.vxss", "script");
        vsm::test::writeFile(place, "restored");
        // The record proves the file at the delivery's place is its own.
        vsm::delivery::RestoredFiles record(aside + "/Song_01234567_spool.vxss.restored");
        const vsm::platform::UniqueFd folder = vsm::delivery::OpenFolder(root.path());
        ASSERT_TRUE(
            record.Add(vsm::delivery::RestoredFiles::KeyOf("id", {}), folder.get(), "Song"));
    }

    vsm::test::TempFolder root;
    const std::string place = root.file("Song");
    const std::string aside = SingleFileWorkFolder(place);
};

TEST_F(SingleFileWorkFolderTest, AResumeGoesOnBesideTheRestoredFile) {
    EXPECT_EQ(aside, root.file(".Song.receiving"));
    const DownloadFolderChoice choice = ContinueDownloadFolder(place, "Song", kTicket);
    EXPECT_EQ(choice.error, 0);
    EXPECT_EQ(choice.location, place);
    EXPECT_EQ(choice.downloadFolder, aside + "/");
    EXPECT_EQ(choice.spoolPath, aside + "/" + kSpool);
    EXPECT_FALSE(std::filesystem::exists(root.file("Song 1")));
}

TEST_F(SingleFileWorkFolderTest, TheEndRemovesTheWorkFilesAndTheirFolderOnly) {
    // Named as the receive named its spool, in the folder it began with.
    RemoveReceiveWorkFiles(place + "/" + kSpool);
    EXPECT_FALSE(std::filesystem::exists(aside));
    EXPECT_EQ(vsm::test::readFile(place), "restored");
}

TEST_F(SingleFileWorkFolderTest, AnAbandonedReceiveRemovesTheFileOnlyWhileItIsItsOwn) {
    vsm::test::writeFile(root.file("mine"), "the user's");
    std::filesystem::rename(root.file("mine"), place); // replaced since by the user's
    RemoveReceivedFiles(place + "/", place + "/" + kSpool, "Song");
    EXPECT_FALSE(std::filesystem::exists(aside));
    EXPECT_EQ(vsm::test::readFile(place), "the user's");

    SetUp();
    RemoveReceivedFiles(aside + "/", aside + "/" + kSpool, "Song");
    EXPECT_FALSE(std::filesystem::exists(aside));
    EXPECT_FALSE(std::filesystem::exists(place));
}

// A restore stopped inside a file leaves its part file (named by the file's
// id) in the delivery's folder: an abandoned receive removes it, and the
// folder the restore made for it, but nothing of the user's.
TEST(DownloadFolderTest, AnAbandonedReceiveRemovesThePartFilesOfAStoppedRestore) {
    vsm::test::TempFolder root;
    const std::string folder = root.file("Song");
    const std::string part = ".~" + std::string(kTicket) + ".part";
    std::filesystem::create_directories(folder + "/sub");
    vsm::test::writeFile(folder + "/" + kSpool, "whole");
    vsm::test::writeFile(folder + "/" + part, "half a take");
    vsm::test::writeFile(folder + "/sub/" + part, "half a take");
    vsm::test::writeFile(folder + "/notes.txt", "the user's");
    vsm::test::writeFile(folder + "/.~notes.part", "the user's");
    RemoveReceivedFiles(folder + "/", folder + "/" + kSpool, "Song");
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        left.push_back(entry.path().lexically_relative(folder).string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{".~notes.part", "notes.txt"}));
}

// A restore stopped midway has made folders of the delivery that hold
// nothing yet: an abandoned receive leaves no empty folder behind, unless
// something of the user's is anywhere in the delivery's folder.
TEST(DownloadFolderTest, AnAbandonedReceiveRemovesTheEmptyFoldersItsRestoreMade) {
    const struct {
        const char* what;
        const char* usersFile; // nullptr: none
    } cases[] = {{"nothing of the user's", nullptr},
                 {"a user's file deep inside", "sub/deeper/mine"}};
    for (const auto& c : cases) {
        vsm::test::TempFolder root;
        const std::string folder = root.file("Song");
        std::filesystem::create_directories(folder + "/empty folder");
        std::filesystem::create_directories(folder + "/sub/deeper");
        vsm::test::writeFile(folder + "/" + kSpool, "whole");
        if (c.usersFile)
            vsm::test::writeFile(folder + "/" + c.usersFile, "the user's");
        RemoveReceivedFiles(folder + "/", folder + "/" + kSpool, "Song");
        EXPECT_EQ(std::filesystem::exists(folder), c.usersFile != nullptr) << c.what;
        if (c.usersFile) {
            EXPECT_EQ(vsm::test::readFile(folder + "/" + c.usersFile), "the user's") << c.what;
            EXPECT_TRUE(IsFolder(folder + "/empty folder")) << c.what;
        }
    }
}

// A folder of the user's that happens to bear a work folder's name beside a
// delivery's folder is no receive's: neither its end nor its abandonment
// empties or removes it.
TEST(DownloadFolderTest, AUsersFolderNamedAsAWorkFolderStays) {
    const std::string dataName(27, 'a');
    const struct {
        const char* what;
        bool abandoned;
    } cases[] = {{"the receive's end", false}, {"an abandoned receive", true}};
    for (const auto& c : cases) {
        for (const bool empty : {true, false}) {
            vsm::test::TempFolder root;
            const std::string place = root.file("Song");
            const std::string users = root.file(".Song.receiving");
            std::filesystem::create_directory(place);
            std::filesystem::create_directory(users);
            vsm::test::writeFile(place + "/" + kSpool, "whole");
            if (!empty)
                vsm::test::writeFile(users + "/" + dataName, "the user's");
            if (c.abandoned)
                RemoveReceivedFiles(place + "/", place + "/" + kSpool, "Song");
            else
                RemoveReceiveWorkFiles(place + "/" + kSpool);
            EXPECT_TRUE(IsFolder(users)) << c.what << (empty ? ", empty" : "");
            if (!empty) {
                EXPECT_EQ(vsm::test::readFile(users + "/" + dataName), "the user's") << c.what;
            }
        }
    }
}

// Receives of one delivery that begin at the same moment in one location
// each make a folder of their own: none takes a folder another just made.
TEST(DownloadFolderTest, ReceivesBegunTogetherEachMakeAFolderOfTheirOwn) {
    constexpr int kReceives = 8;
    for (int round = 0; round < 20; ++round) {
        vsm::test::TempFolder root;
        std::atomic<int> waiting{kReceives};
        std::vector<DownloadFolderChoice> choices(kReceives);
        std::vector<std::thread> receives;
        for (int i = 0; i < kReceives; ++i)
            receives.emplace_back([&, i] {
                --waiting;
                while (waiting > 0)
                    std::this_thread::yield();
                choices[i] = CreateDownloadFolder(root.path(), "Song", kTicket);
            });
        for (std::thread& receive : receives)
            receive.join();
        std::set<std::string> folders;
        for (const DownloadFolderChoice& choice : choices) {
            EXPECT_EQ(choice.error, 0);
            EXPECT_TRUE(IsFolder(choice.location)) << choice.location;
            folders.insert(choice.location);
        }
        ASSERT_EQ(folders.size(), size_t{kReceives}) << "round " << round;
    }
}

TEST(DownloadFolderTest, HostileNameStaysInsideTheLocation) {
    vsm::test::TempFolder root;
    const DownloadFolderChoice choice =
        CreateDownloadFolder(root.path(), "../../../tmp/x", kTicket);
    EXPECT_EQ(choice.location, root.file("tmpx"));
}

TEST(DownloadFolderTest, UnmakeableFolderGivesTheSystemError) {
    EXPECT_EQ(CreateDownloadFolder("/nonexistent-vesmar-location", "Song", kTicket).error, ENOENT);
}

} // namespace

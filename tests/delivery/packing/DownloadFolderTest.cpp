#include "delivery/packing/DownloadFolder.h"

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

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

TEST(DownloadFolderTest, PartialSpoolInTheLocationContinuesThere) {
    vsm::test::TempFolder root;
    vsm::test::writeFile(root.file(kSpool + ".inc"), "part");
    const DownloadFolderChoice choice = CreateDownloadFolder(root.path(), "Song", kTicket);
    EXPECT_EQ(choice.location, root.path());
    EXPECT_EQ(choice.downloadFolder, root.path() + "/");
    EXPECT_EQ(choice.spoolPath, root.file(kSpool));
    EXPECT_FALSE(IsFolder(root.file("Song")));
}

TEST(DownloadFolderTest, SpoolInsideTheDeliveryFolderContinuesThere) {
    vsm::test::TempFolder root;
    std::filesystem::create_directory(root.file("Song"));
    vsm::test::writeFile(root.file("Song/") + kSpool, "whole");
    const DownloadFolderChoice choice = CreateDownloadFolder(root.path(), "Song", kTicket);
    EXPECT_EQ(choice.location, root.file("Song"));
    EXPECT_EQ(choice.spoolPath, root.file("Song/") + kSpool);
}

TEST(DownloadFolderTest, FolderWithoutThisDeliverysSpoolGetsANumberedSibling) {
    vsm::test::TempFolder root;
    std::filesystem::create_directory(root.file("Song"));
    // Another delivery's spool with the same name prefix is not this one's.
    vsm::test::writeFile(root.file("Song/Song_fedcba98_spool.vxsf.inc"), "other");
    const DownloadFolderChoice choice = CreateDownloadFolder(root.path(), "Song", kTicket);
    EXPECT_EQ(choice.location, root.file("Song 1"));
    EXPECT_EQ(choice.spoolPath, root.file("Song 1/") + kSpool);
    EXPECT_TRUE(IsFolder(root.file("Song 1")));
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

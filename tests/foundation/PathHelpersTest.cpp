/*
 * Checks the helpers that turn foreign paths into local ones, reduce text to a single file name,
 * build spool and script names, join paths and find a free name. Most tests run a table of inputs
 * and exact results, since the rules are about single bytes. The search for a free name depends on
 * what is on disk, so that test builds its files step by step in a temporary folder.
 */
#include "foundation/PathNames.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using vsm::test::TempFolder;
using vsm::test::writeFile;

// Shared by two tests; MakeSafeFileName takes no platform, so its table fills that field with 0
// and uses it for nothing.
struct ConvertCase {
    int platform;
    std::string path;
    std::string local;
};

TEST(ConvertPathToLocal, TurnsForeignPathsIntoRelativeLocalOnes) {
    // A path of one piece is cut to 31 characters, the first 16 and the last 15, so the nine at
    // positions 16 to 24 of these forty go.
    const std::string forty = "abcdefghijklmnopqrstuvwxyz0123456789ABCD";
    // For platform 1 the colon separates folders and a slash is dropped from the name; for 0 and 3
    // the slash separates while colons and backslashes are dropped. Pieces that are empty, "." or
    // ".." vanish, so the result stays relative and cannot climb: a/../../b gives a/b. With its
    // backslashes gone, ..\..\x is one ordinary name, ....x.
    const ConvertCase cases[] = {
        {1, "Disk:Folder:File/1", "Disk/Folder/File1"},
        {0, "a/b/c.wav", "a/b/c.wav"},
        {0, "a\\b", "ab"},
        {3, "C:\\Songs/take 1.wav", "CSongs/take 1.wav"},
        {0, "bad<>|*?\"name", "badname"},
        {0, "caf\xC3\xA9\t.wav", "caf\xC3\xA9.wav"},
        {0, "My Stems \xC3\xBC 1", "My Stems \xC3\xBC 1"},
        {1, "Disk:\xE6\xAD\x8C:\xF0\x9F\x8E\xB8", "Disk/\xE6\xAD\x8C/\xF0\x9F\x8E\xB8"},
        // Bytes that are no UTF-8 character: a stray continuation, a cut
        // character, an overlong form, a surrogate, DEL.
        {0,
         "a\x80"
         "b\xC3"
         "c\xC0\xAF"
         "d\xED\xA0\x80"
         "e\x7F",
         "abcde"},
        {0, forty, forty.substr(0, 16) + forty.substr(25)},
        {0, "..\\..\\x", "....x"},
        {0, "/etc/passwd", "etc/passwd"},
        {0, "a/../../b", "a/b"},
        {0, "./a//b/.", "a/b"},
        {1, "::..::x", "x"},
        {0, "..", ""},
        {0, "", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ConvertPathToLocal(c.platform, c.path), c.local) << c.platform << " " << c.path;
}

// Several of these inputs lose bytes when they come from a foreign platform; with the local
// platform the cleaning and shortening must not touch them, or an existing file could no longer be
// found under its name.
TEST(ConvertPathToLocal, KeepsPathsOfThisMachineByteForByte) {
    const std::string paths[] = {"/home/me/Deliveries/song.wav",
                                 "relative/take 1.wav",
                                 "C:\\Songs\\take 1.wav",
                                 "../up/x",
                                 "bad<>|*?\"name",
                                 "caf\xC3\xA9\t.wav",
                                 std::string(40, 'f'),
                                 ""};
    for (const std::string& path : paths)
        EXPECT_EQ(ConvertPathToLocal(PATH_PLATFORM_LOCAL, path), path);
}

TEST(ConvertPathToLocal, ShortensLongFolderNamesAndKeepsTheLastName) {
    const std::string longName(40, 'f');
    const std::string tail = "0123456789abcdefXYZ0123456789abcdefghij"; // 39 characters
    const std::string local = ConvertPathToLocal(0, tail + "/" + longName + "/" + longName);
    // The first piece keeps 16 + 16 characters, a later one 15 + 16 (its
    // separator counted), the last one stays whole.
    EXPECT_EQ(local, tail.substr(0, 16) + tail.substr(tail.size() - 16) + "/" +
                         longName.substr(0, 31) + "/" + longName);
    const std::string exactly31(31, 'x');
    EXPECT_EQ(ConvertPathToLocal(0, exactly31), exactly31);
    // A cut never falls inside a character: the head gives up the character
    // it would split, the tail starts after it.
    const std::string umlauts =
        "aaaaaaaaaaaaaaa\xC3\xBC" + std::string(20, 'b') + "\xC3\xBC" + std::string(14, 'c');
    // The 16-byte head would end inside the first two-byte character and the 15-byte tail would
    // begin inside the second, so 15 + 14 = 29 bytes remain.
    EXPECT_EQ(ConvertPathToLocal(0, umlauts), std::string(15, 'a') + std::string(14, 'c'));
}

// Here separators are dropped instead of kept, so a whole path collapses into one name. A name of
// "." or ".." comes back empty, which a caller has to expect.
TEST(MakeSafeFileName, LeavesOneHarmlessName) {
    const ConvertCase cases[] = {
        {0, "take/1:final\\mix.wav", "take1finalmix.wav"},
        {0, "..\\..\\x", "....x"},
        {0, "/etc/passwd", "etcpasswd"},
        {0, "..", ""},
        {0, ".", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MakeSafeFileName(c.path), c.local) << c.path;
}

TEST(PathNames, SpoolAndScriptNames) {
    const std::string spool = MakeSpoolFileName("Twenty characters!!!");
    EXPECT_EQ(spool, "Twenty character_spool.vxsf");
    // Sixteen characters of the title plus the eleven of _spool.vxsf.
    EXPECT_EQ(spool.size(), 27u);
    EXPECT_EQ(MakeSpoolFileName("../../evil"), "....evil_spool.vxsf");
    // The limit of 16 characters applies to the last name alone; the folder in front stays as it
    // is, whether it ends in a slash or, as below, in a backslash.
    EXPECT_EQ(MakeScriptFileName("/tmp/deliveries/A very long delivery name"),
              "/tmp/deliveries/A very long deli.vxss");
    EXPECT_EQ(MakeScriptFileName("short"), "short.vxss");
    EXPECT_EQ(MakeScriptFileName("C:\\x\\0123456789abcdefgh"), "C:\\x\\0123456789abcdef.vxss");
}

TEST(PathNames, JoinPathPutsExactlyOneSeparator) {
    struct Case {
        const char* folder;
        const char* name;
        const char* joined;
    };
    // A null or empty side gives the other side alone. A backslash counts as a separator that is
    // already there, and a slash is added when neither side brings one.
    const Case cases[] = {
        {"C:\\A\\", "\\b.txt", "C:\\A\\b.txt"},
        {"", "b", "b"},
        {nullptr, "b", "b"},
        {"/a", nullptr, "/a"},
        {"/a", "b", "/a/b"},
        {"/a/", "b", "/a/b"},
        {"/a", "/b", "/a/b"},
        {"/a/", "/b", "/a/b"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(JoinPath(c.folder, c.name), c.joined)
            << (c.folder ? c.folder : "null") << " + " << (c.name ? c.name : "null");
    EXPECT_EQ(AddTrailingBackslash("/a"), "/a/");
    EXPECT_EQ(AddTrailingBackslash("/a/"), "/a/");
    // A separator added to an empty path would turn it into the root folder.
    EXPECT_EQ(AddTrailingBackslash(""), "");
    std::string text = "a-b-c";
    RemoveAllChars(text, '-');
    EXPECT_EQ(text, "abc");
}

TEST(PathNames, MakeUniquePathNameCountsBeforeTheExtension) {
    TempFolder folder;
    const std::string song = folder.file("song.wav");
    // This must run before the file is created: a free path comes back unchanged. Afterwards
    // counting starts at 1, and as "song 1.wav" is taken too, the answer is 2.
    EXPECT_EQ(MakeUniquePathName(song), song);
    writeFile(song, "");
    writeFile(folder.file("song 1.wav"), "");
    EXPECT_EQ(MakeUniquePathName(song), folder.file("song 2.wav"));

    // The dot in the folder name must not pass for the start of an extension, which would put the
    // number into the folder's name.
    const std::string dotted = folder.file("A.B");
    ASSERT_EQ(mkdir(dotted.c_str(), 0700), 0);
    writeFile(dotted + "/song", "");
    EXPECT_EQ(MakeUniquePathName(dotted + "/song"), dotted + "/song 1");
    // A leading dot belongs to the name, so the number goes to the end and not in front of the
    // dot.
    writeFile(folder.file(".hidden"), "");
    EXPECT_EQ(MakeUniquePathName(folder.file(".hidden")), folder.file(".hidden 1"));
}

} // namespace

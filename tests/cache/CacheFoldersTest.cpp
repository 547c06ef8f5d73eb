// The cache root, the restore of a project's cache folder, the older folder
// tree and the path tests.
#include "foundation/ErrorCodes.h"
#include "platform/Files.h"
#include "platform/FreeSpace.h"
#include "tests/cache/CacheTestSupport.h"

#include <fcntl.h>
#include <fstream>
#include <functional>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

using vsm::test::CacheFixture;
using vsm::test::IsFolderAt;

namespace {

using CacheFolders = CacheFixture;

// Copying the root into a std::string makes the EXPECT_EQ checks below compare characters,
// including the trailing slash.
std::string RootText() {
    return CCacheServices::GetCacheRoot().GetPath();
}

// The unnamed stream is destroyed at the end of the statement, so the one-byte file is closed and
// on disk when this returns.
void Touch(const std::string& path) {
    std::ofstream(path).put('x');
}

} // namespace

TEST_F(CacheFolders, TheRootEndsWithOneSlash) {
    const struct {
        const char* given;
        const char* stored;
    } cases[] = {{"/tmp/Cache", "/tmp/Cache/"}, {"/tmp/Cache/", "/tmp/Cache/"}, {"", ""}};
    for (const auto& c : cases) {
        // The root belongs to the process, so each case replaces the last one's. An empty root has
        // to stay empty: adding a slash would turn "no root" into "/".
        CCacheServices::SetCacheRoot(CVsmFileLocator(c.given));
        EXPECT_EQ(RootText(), c.stored) << c.given;
    }
}

// Separators are added where they are missing and not doubled: "/a/" with "b" and "RT" gives
// "/a/b.RT", as does "/a" with ".RT". An empty folder gives no leading slash and an empty
// extension no trailing dot.
TEST_F(CacheFolders, JoinPathAddsOneSlashAndOneDot) {
    const struct {
        const char* folder;
        const char* name;
        const char* extension;
        const char* joined;
    } cases[] = {
        {"/a", "b", "", "/a/b"},
        {"/a/", "b", "RT", "/a/b.RT"},
        {"/a", "b", ".RT", "/a/b.RT"},
        {"", "Cache", "", "Cache"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CCacheServices::JoinPath(c.folder, c.name, c.extension), c.joined);
}

TEST_F(CacheFolders, PathTestsIgnoreOneTrailingSlashAndTakeWildcardsLiterally) {
    const std::string folder = m_folder.file("f");
    ::mkdir(folder.c_str(), 0700);
    // This name is made of wildcard characters on purpose. Read as patterns, "a?b*" and "a*" would
    // both match it, so their false results show that no expansion takes place.
    Touch(m_folder.file("a*b?"));
    const struct {
        std::string path;
        bool exists;
    } cases[] = {
        {folder, true},
        {folder + "/", true},
        {m_folder.file("a*b?"), true},
        {m_folder.file("a*b?") + "/", true}, // one trailing "/" is ignored, whatever follows
        {m_folder.file("a?b*"), false},
        {m_folder.file("a*"), false},
        {m_folder.file("missing"), false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CCacheServices::PathExists(c.path), c.exists) << c.path;
        EXPECT_EQ(CCacheServices::LocatorExists(CVsmFileLocator(c.path.c_str())), c.exists);
        // The same expectation applies here as for PathExists, so FolderExists is also true for
        // the plain file "a*b?". Use IsFolderAt where a folder must be told from a file.
        EXPECT_EQ(CCacheServices::FolderExists(CVsmFileLocator(c.path.c_str())), c.exists);
    }
}

TEST_F(CacheFolders, TheOlderTreeIsMadeOnceAndStopsAtTheFirstFailure) {
    EXPECT_EQ(CCacheServices::CreateFolderTree(""), 0);
    // The fixture only names Root() and does not create it, so this call has to make the root as
    // well as the folders below it.
    EXPECT_EQ(CCacheServices::CreateFolderTree(Root()), 0);
    for (const char* sub : {"/Cache", "/Cache/Media", "/Cache/Compressed", "/Cache/Locators"})
        EXPECT_TRUE(IsFolderAt(Root() + sub)) << sub;
    EXPECT_EQ(CCacheServices::CreateFolderTree(Root() + "/"), 0) << "an existing tree is accepted";

    const std::string blocked = m_folder.file("blocked");
    ::mkdir(blocked.c_str(), 0700);
    ::mkdir((blocked + "/Cache").c_str(), 0700);
    // A plain file now holds the name Compressed. That folder is made after Media and before
    // Locators, so the failure falls in the middle: Media exists and Locators is never reached.
    Touch(blocked + "/Cache/Compressed");
    EXPECT_EQ(CCacheServices::CreateFolderTree(blocked), VSM_E_CACHE_FOLDER_CREATE);
    EXPECT_TRUE(IsFolderAt(blocked + "/Cache/Media")) << "folders made before the failure stay";
    EXPECT_FALSE(IsFolderAt(blocked + "/Cache/Locators"));
}

TEST_F(CacheFolders, RestoringFindsTheFolderInThePartsOrder) {
    const std::string existing = m_folder.file("existing");
    ::mkdir(existing.c_str(), 0700);
    const std::string gone = m_folder.file("gone");
    enum RootKind { kNoRoot, kRootSet };
    enum Entry { kNone, kExisting, kGone };
    // The order is a set root, then the project entry, then the session entry. A stale project
    // entry is dropped and ends the search: the third case comes back empty although its session
    // entry names a folder that exists. Only the project entry selects the new layout, which makes
    // no older tree.
    const struct {
        const char* what;
        RootKind root;
        Entry project;
        Entry session;
        const char* folder; // the expected project folder and root, by name
        bool newLayout;
        bool treeMade;
        // An entry that was never written also counts as not kept, because both read back as the
        // empty default.
        bool projectEntryKept;
        bool sessionEntryKept;
    } cases[] = {
        {"a set root wins", kRootSet, kExisting, kExisting, "root", false, true, true, true},
        {"project entry", kNoRoot, kExisting, kExisting, "existing", true, false, true, true},
        {"stale project entry", kNoRoot, kGone, kExisting, "", false, false, false, true},
        {"session entry", kNoRoot, kNone, kExisting, "existing", false, true, false, true},
        {"stale session entry", kNoRoot, kNone, kGone, "", false, false, false, false},
        {"nothing remembered", kNoRoot, kNone, kNone, "", false, false, false, false},
    };
    CPreferences* preferences = GetPreferences();
    ASSERT_NE(preferences, nullptr);
    // Incremented before use, so the cases run with sessions 401 to 406 and an entry kept by one
    // case cannot answer for a later one.
    int32_t session = 400;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const CId project;
        const std::string sessionKey = std::to_string(++session);
        const auto path = [&](Entry entry) { return entry == kExisting ? existing : gone; };
        if (c.project != kNone)
            preferences->SetString("Project Cache", project.ToString(), path(c.project));
        if (c.session != kNone)
            preferences->SetString("Session Cache", sessionKey, path(c.session));
        ::rmdir((existing + "/Cache/Media").c_str());
        // Clearing the root matters as much as setting it. A root left by the previous case would
        // win, and the preference entries would not decide the result.
        CCacheServices::SetCacheRoot(CVsmFileLocator(c.root == kRootSet ? Root().c_str() : ""));

        // Starting from a path that no case expects shows that the call overwrites its output even
        // when it finds nothing.
        CVsmFileLocator folder("/somewhere/else");
        // A stale or absent entry is not an error: the result is still 0, and the empty folder is
        // what tells the caller.
        EXPECT_EQ(CCacheServices::RestoreProjectCacheFolder(project, session, folder), 0);

        // A folder taken from the set root carries the root's trailing slash, while one taken from
        // an entry comes back as it was stored. The root itself ends with a slash in both cases.
        const std::string expected = std::string(c.folder) == "root"       ? RootSlash()
                                     : std::string(c.folder) == "existing" ? existing
                                                                           : "";
        EXPECT_EQ(std::string(folder.GetPath()), expected);
        EXPECT_EQ(RootText(),
                  expected.empty() || expected.back() == '/' ? expected : expected + "/");
        EXPECT_EQ(CCacheServices::IsNewLayout(), c.newLayout);
        // Media was removed from "existing" before the restore, so finding it now means this call
        // made it. Without that, the tree made by the "session entry" case would still be there
        // for "stale session entry", which expects none.
        const std::string treeRoot = c.root == kRootSet ? Root() : existing;
        EXPECT_EQ(IsFolderAt(treeRoot + "/Cache/Media"), c.treeMade);
        EXPECT_EQ(!preferences->GetString("Project Cache", project.ToString(), "").empty(),
                  c.projectEntryKept);
        EXPECT_EQ(!preferences->GetString("Session Cache", sessionKey, "").empty(),
                  c.sessionEntryKept);
    }
}

TEST_F(CacheFolders, SettingTheProjectDirectoryRemembersItOnlyForASession) {
    CPreferences* preferences = GetPreferences();
    ASSERT_EQ(CCacheServices::SetProjectCacheDirectory(77, CVsmFileLocator(Root().c_str())), 0);
    EXPECT_EQ(RootText(), RootSlash());
    EXPECT_TRUE(IsFolderAt(Root() + "/Cache/Locators"));
    // The preference keeps the path as it was given, without the slash that the root gains.
    EXPECT_EQ(preferences->GetString("Session Cache", "77", ""), Root());

    const std::string other = m_folder.file("other");
    // Session 0 stands for no session: the root moves to the new folder, but no entry is written
    // under "0".
    ASSERT_EQ(CCacheServices::SetProjectCacheDirectory(0, CVsmFileLocator(other.c_str())), 0);
    EXPECT_EQ(RootText(), other + "/");
    EXPECT_EQ(preferences->GetString("Session Cache", "0", ""), "");

    // A folder under a file cannot be made: root and preferences stay.
    Touch(m_folder.file("file"));
    const std::string impossible = m_folder.file("file") + "/cache";
    EXPECT_EQ(CCacheServices::SetProjectCacheDirectory(78, CVsmFileLocator(impossible.c_str())),
              VSM_E_CACHE_FOLDER_CREATE);
    EXPECT_EQ(RootText(), other + "/");
    EXPECT_EQ(preferences->GetString("Session Cache", "78", ""), "");

    // A single name of 300 characters is over the 255-byte limit of common Linux file systems. It
    // is reported as a bad name, not as a folder that could not be made, and the root again stays.
    const std::string tooLong = m_folder.file(std::string(300, 'x'));
    EXPECT_EQ(CCacheServices::SetProjectCacheDirectory(79, CVsmFileLocator(tooLong.c_str())),
              VSM_E_FILE_NAME);
    EXPECT_EQ(RootText(), other + "/");
}

TEST_F(CacheFolders, FreeSpaceIsAskedOfTheRootOrTheGivenFolder) {
    std::string asked;
    // The probe holds a reference to the local variable asked, so it has to be cleared before this
    // test returns.
    vsm::platform::setFreeSpaceProbe([&](const std::string& path) {
        asked = path;
        return uint64_t{5000};
    });
    CCacheServices::SetCacheRoot(CVsmFileLocator(Root().c_str()));
    EXPECT_EQ(CCacheServices::GetCacheFreeDiskSpace(), 5000u);
    EXPECT_EQ(asked, RootSlash());
    // The given folder reaches the probe unchanged: no slash is added and it need not exist.
    EXPECT_EQ(CCacheServices::GetFreeDiskSpace(CVsmFileLocator("/elsewhere")), 5000u);
    EXPECT_EQ(asked, "/elsewhere");
    vsm::platform::setFreeSpaceProbe({});
    EXPECT_GT(CCacheServices::GetDiskFreeSpace(CVsmFileLocator(m_folder.path().c_str())), 0u);
}

// A process that makes a download's empty target and a temporary of output,
// as a host and its control application do, then either ends (killed before
// the bytes came) or stays until told (still working).
class TargetMaker {
public:
    // Two pipes order the processes. The child writes to ready once its files exist, and the
    // parent ends the child's wait by closing its end of m_release. On return both files are in
    // place, and with stays false the child has also been reaped.
    TargetMaker(const std::string& target, const std::string& temporary, bool stays) {
        int ready[2];
        EXPECT_EQ(::pipe(ready), 0);
        EXPECT_EQ(::pipe(m_release), 0);
        m_pid = ::fork();
        if (m_pid == 0) {
            // Only the parent may end the wait by closing its end.
            ::close(m_release[1]);
            ::close(ready[0]);
            // O_EXCL makes a leftover file of the same name an error, which the child reports
            // through its exit status. Neither descriptor is closed before _exit, so both files
            // stay open for as long as the child lives.
            const int made = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
            CCacheServices::MarkPendingTarget(made);
            const int writing = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
            vsm::platform::markTemporary(writing);
            (void)!::write(writing, "half", 4);
            (void)!::write(ready[1], "r", 1);
            // No byte is ever sent: the read returns at end of file when the parent closes its
            // end. Leaving through _exit keeps the child from running the test program's own exit
            // handlers.
            char released = 0;
            if (stays)
                (void)!::read(m_release[0], &released, 1);
            ::_exit(made >= 0 && writing >= 0 ? 0 : 1);
        }
        ::close(ready[1]);
        ::close(m_release[0]);
        char signal = 0;
        // The parent has closed its copy of the write end, so a child that dies early gives end of
        // file and a failed check here instead of an endless wait.
        EXPECT_EQ(::read(ready[0], &signal, 1), 1);
        ::close(ready[0]);
        if (!stays)
            Wait();
    }
    ~TargetMaker() { Wait(); }

    // May be called repeatedly: the constructor, a test and the destructor can each do so.
    // Resetting m_release[1] and m_pid turns later calls into no-ops and avoids closing a
    // descriptor number that has since been reused.
    void Wait() {
        if (m_release[1] >= 0)
            ::close(m_release[1]);
        m_release[1] = -1;
        int status = 0;
        // A failed fork leaves -1 here, and waitpid(-1) would wait for any child, so it is
        // skipped.
        if (m_pid > 0) {
            EXPECT_EQ(::waitpid(m_pid, &status, 0), m_pid);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        m_pid = 0;
    }

private:
    pid_t m_pid = 0;
    int m_release[2] = {-1, -1};
};

// Support for user attributes depends on the file system, so the probe is made in the folder under
// test. A probe that cannot be opened also counts as no support.
bool MarksAreKept(const std::string& folder) {
    const std::string probe = folder + "/probe";
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT, 0600);
    const bool kept = fd >= 0 && ::fsetxattr(fd, "user.probe", "1", 1, 0) == 0;
    ::close(fd);
    ::unlink(probe.c_str());
    return kept;
}

// What a killed host or control application left in a project's cache goes
// when the folder is first restored in a process: output temporaries nobody
// writes and the empty targets of downloads whose process ended. A user's own
// files, empty or not, and what a live process sharing the cache is working
// on stay; a later restore (work may run there by then) removes nothing.
TEST_F(CacheFolders, TheFirstRestoreOfAFolderRemovesWhatAKilledProgramLeft) {
    const std::string media = Root() + "/Media";
    ASSERT_EQ(::mkdir(Root().c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(media.c_str(), 0700), 0);
    if (!MarksAreKept(media)) {
        GTEST_SKIP() << "the file system keeps no extended attributes";
    }
    const auto write = [](const std::string& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    };
    // This child has ended and been reaped before the next line runs, so its two files belong to
    // no live process.
    const TargetMaker killed(media + "/take.wav", media + "/.vsm-a1b2c3.part", false);
    write(media + "/.media-x7.part", "half a media");
    vsm::platform::markTemporary(media + "/.media-x7.part");
    const std::vector<std::string> left{media + "/take.wav", media + "/.vsm-a1b2c3.part",
                                        media + "/.media-x7.part"};
    TargetMaker working(media + "/other.wav", media + "/.vsm-d4e5f6.part", true);
    // Near misses are listed on purpose: ".vsm-a1b2c3.wav" has a temporary's prefix without its
    // ending, and "notes.part" the ending without the prefix. The order matters, since the loops
    // below fill entries 0 to 2 with bytes and leave 3 and 4 empty; the working child made the
    // last two.
    const std::vector<std::string> kept{media + "/kept.wav",        media + "/.vsm-a1b2c3.wav",
                                        Root() + "/notes.part",     media + "/silence.wav",
                                        Root() + "/empty.part",     media + "/other.wav",
                                        media + "/.vsm-d4e5f6.part"};
    for (const std::string& path : {kept[0], kept[1], kept[2]})
        write(path, "whole");
    for (const std::string& path : {kept[3], kept[4]})
        write(path, "");
    // The link's target is empty, like an abandoned download, but lies outside the project folder.
    const std::string outside = m_folder.file("outside.wav");
    write(outside, "");
    ASSERT_EQ(::symlink(outside.c_str(), (media + "/linked.wav").c_str()), 0);

    const CId project;
    // The restore reaches this folder through the project entry, as no root is set at this point.
    GetPreferences()->SetString("Project Cache", project.ToString(), Root());
    CVsmFileLocator folder;
    ASSERT_EQ(CCacheServices::RestoreProjectCacheFolder(project, 0, folder), 0);
    for (const std::string& path : left)
        EXPECT_FALSE(CCacheServices::PathExists(path)) << path;
    for (const std::string& path : kept)
        EXPECT_TRUE(CCacheServices::PathExists(path)) << path;
    EXPECT_TRUE(CCacheServices::PathExists(outside)) << "a link is not followed";

    // Once the working process has ended, its leftovers are provably stale.
    working.Wait();
    // This puts back a marked temporary that nobody is writing, which a clearing restore would
    // remove. Its survival shows that the second restore skips the clean-up.
    write(left[2], "");
    vsm::platform::markTemporary(left[2]);
    ASSERT_EQ(CCacheServices::RestoreProjectCacheFolder(project, 0, folder), 0);
    EXPECT_TRUE(CCacheServices::PathExists(left[2])) << "only the first restore clears";
    // The three are the temporary just put back and the two files of the child that has now ended.
    // Called directly, the sweep is not limited to once per folder.
    EXPECT_EQ(CCacheServices::RemoveUnfinishedFiles(Root()), 3);
    for (const std::string& path : {left[2], media + "/other.wav", media + "/.vsm-d4e5f6.part"})
        EXPECT_FALSE(CCacheServices::PathExists(path)) << path;
    EXPECT_TRUE(CCacheServices::PathExists(media + "/silence.wav"));
}

// The clean-ups take only what the cache made as temporaries: a temporary's
// name with the mark its maker gives it, or, from an earlier version that gave
// none, a temporary's name in the cache's own folders. A user's own file of
// such a name elsewhere in the project folder, and finished media that was
// written as a temporary and renamed, stay.
TEST_F(CacheFolders, TheCleanUpsTakeOnlyTheCachesOwnTemporaries) {
    // The older layout supplies the Cache/Media and Cache/Compressed folders that the table below
    // writes into.
    UseOlderLayout();
    if (!MarksAreKept(Root())) {
        GTEST_SKIP() << "the file system keeps no extended attributes";
    }
    const std::string songs = Root() + "/Songs";
    ASSERT_EQ(::mkdir(songs.c_str(), 0700), 0);
    // In Songs, neither the name nor the mark is enough alone: an unmarked ".media-take.part" and
    // a marked "take.wav" both stay, while a marked ".media-x7.part" goes. Inside the cache's own
    // folders the name suffices, but "take.part" lacks the prefix and stays.
    const struct {
        std::string path;
        bool marked;
        bool goes;
    } files[] = {
        {songs + "/.media-take.part", false, false},
        {songs + "/.vsm-a1b2c3.part", false, false},
        {songs + "/.media-x7.part", true, true},
        {songs + "/take.wav", true, false},
        {Root() + "/Cache/Media/.media-0123456789abcdef0123456789abcde.part", false, true},
        {Root() + "/Cache/Compressed/.vsm-a1b2c3.part", false, true},
        {Root() + "/Cache/Compressed/.vsm-d4e5f6.part", true, true},
        {Root() + "/Cache/Media/take.wav", true, false},
        {Root() + "/Cache/Media/take.part", false, false},
    };
    const struct {
        const char* what;
        std::function<void()> cleanUp;
    } cleanUps[] = {
        {"the start-up sweep", [&] { CCacheServices::RemoveUnfinishedFiles(Root()); }},
        {"the clean-up of each folder",
         [&] {
             // Cutting at the last slash turns ".../Songs/take.wav" into ".../Songs". Folders
             // repeat in the table, so some are cleaned several times, which must not change the
             // outcome.
             for (const auto& file : files)
                 CCacheServices::RemoveOutputTemporariesIn(
                     file.path.substr(0, file.path.rfind('/')));
         }},
    };
    for (const auto& cleanUp : cleanUps) {
        SCOPED_TRACE(cleanUp.what);
        // The files are written anew for each clean-up, so the second does not start from what the
        // first removed.
        for (const auto& file : files) {
            std::ofstream(file.path, std::ios::binary) << "bytes";
            if (file.marked)
                vsm::platform::markTemporary(file.path);
        }
        cleanUp.cleanUp();
        // A file must exist exactly when it is not meant to go, hence the inequality of the two
        // flags.
        for (const auto& file : files)
            EXPECT_NE(CCacheServices::PathExists(file.path), file.goes) << file.path;
    }
}

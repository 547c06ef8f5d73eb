/*
 * Checks the folder, move, truncate and temporary file helpers against the real file system. Tests
 * work in a scratch folder of their own, apart from the move between file systems and the test of
 * the program's temporary folder. Many of the checks look for damage as well as success: links
 * must not be followed, existing files not replaced, cut paths not deleted and temporary names not
 * allowed outside their folder.
 */
#include "foundation/Folders.h"
#include "foundation/ErrorCodes.h"
#include "foundation/PersistentFile.h"
#include "foundation/TempFolder.h"
#include "foundation/VsmFileLocator.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using vsm::test::readFile;
using vsm::test::writeFile;

// lstat looks at a link itself, so a link counts as existing even when its target is gone. That is
// how the tests tell a removed link from a removed target.
bool Exists(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0;
}

// Keeps the permission, set-id and sticky bits and drops the file type. If stat fails, the zeroed
// struct gives 0.
mode_t ModeOf(const std::string& path) {
    struct stat info {};
    stat(path.c_str(), &info);
    return info.st_mode & 07777;
}

TEST(Folders, CreateFolderPathMakesEachComponent) {
    vsm::test::TempFolder root;
    const std::string path = root.file("a/b/c");
    EXPECT_EQ(CreateFolderPath(path, 0, false), 0);
    EXPECT_TRUE(IsFolder(root.file("a/b")));
    EXPECT_FALSE(Exists(path)) << "the last component only when asked";
    // This time the second argument is the length of the root path, and a and a/b exist already;
    // existing components are no error.
    EXPECT_EQ(CreateFolderPath(path, static_cast<int32_t>(root.path().size()), true), 0);
    EXPECT_TRUE(IsFolder(path));
    EXPECT_EQ(CreateFolder(path), 0) << "an existing folder is fine";

    chmod(root.file("a").c_str(), 0750);
    EXPECT_EQ(CreateFolder(root.file("a/new")), 0);
    EXPECT_EQ(ModeOf(root.file("a/new")), 0750u) << "the parent is the template";
}

TEST(Folders, CreateFolderReturnsTheSystemError) {
    vsm::test::TempFolder root;
    writeFile(root.file("file"), "x");
    // The first component is a plain file, so nothing can be made below it. The result is the
    // plain errno value, not a VSM code.
    EXPECT_EQ(CreateFolderPath(root.file("file/sub/deeper"), 0, true), ENOTDIR);
    EXPECT_FALSE(IsFolder(root.file("nothing")));
}

TEST(Folders, DeleteFolderContentsNeverFollowsLinks) {
    vsm::test::TempFolder root, outside;
    writeFile(outside.file("precious"), "keep me");
    const std::string folder = root.file("tree");
    ASSERT_EQ(CreateFolderPath(folder + "/sub/deeper", 0, true), 0);
    writeFile(folder + "/one", "1");
    writeFile(folder + "/sub/two", "2");
    writeFile(folder + "/sub/deeper/three", "3");
    ASSERT_EQ(symlink(outside.path().c_str(), (folder + "/link").c_str()), 0);
    // One link lies at the top and one in a subfolder, so both the first level and the recursion
    // have to remove the link without entering it.
    ASSERT_EQ(symlink(outside.path().c_str(), (folder + "/sub/link").c_str()), 0);

    EXPECT_TRUE(DeleteFolderContents(folder));
    EXPECT_TRUE(IsFolder(folder));
    for (const char* gone : {"/one", "/sub", "/link"})
        EXPECT_FALSE(Exists(folder + gone)) << gone;
    EXPECT_EQ(readFile(outside.file("precious")), "keep me");

    ASSERT_EQ(symlink(outside.path().c_str(), root.file("linked").c_str()), 0);
    EXPECT_FALSE(DeleteFolderContents(root.file("linked"))) << "a linked folder is not listed";
    EXPECT_FALSE(DeleteFolderContents(root.file("missing")));
    // DeleteFolder on a link removes just the link and reports success; the folder behind it keeps
    // its file.
    EXPECT_EQ(DeleteFolder(CVsmFileLocator(root.file("linked").c_str())), 0);
    EXPECT_FALSE(Exists(root.file("linked")));
    EXPECT_TRUE(Exists(outside.file("precious")));

    EXPECT_EQ(DeleteFolder(CVsmFileLocator(folder.c_str())), 0);
    EXPECT_FALSE(Exists(folder));
}

TEST(Folders, DeleteFolderRefusesACutPath) {
    // A locator keeps 255 characters: the cut path of a deeper folder names
    // the folder that holds it, which must survive.
    vsm::test::TempFolder root;
    std::string holder = root.file(std::string(100, 'h'));
    ASSERT_EQ(mkdir(holder.c_str(), 0700), 0);
    // Fills the path to exactly kCapacity - 1 characters: the slash takes one and the k's the
    // rest. Two long names are used because Linux file systems commonly limit one name to 255
    // bytes.
    holder += "/" + std::string(CVsmFileLocator::kCapacity - 2 - holder.size(), 'k');
    ASSERT_EQ(holder.size(), CVsmFileLocator::kCapacity - 1);
    ASSERT_EQ(CreateFolderPath(holder + "/sub", 0, true), 0);
    writeFile(holder + "/precious", "keep me");

    const CVsmFileLocator deeper((holder + "/sub").c_str());
    ASSERT_TRUE(deeper.IsCut());
    // The cut falls exactly before "/sub", so the stored path is a valid folder with a file in it.
    // Only IsCut tells it from a path that was meant.
    ASSERT_EQ(std::string(deeper.GetPath()), holder);
    EXPECT_EQ(DeleteFolder(deeper), VSM_E_FILE_NAME);
    EXPECT_EQ(readFile(holder + "/precious"), "keep me");
    EXPECT_TRUE(IsFolder(holder + "/sub"));
}

TEST(Folders, MoveNeverReplacesAndTellsTheFinalName) {
    vsm::test::TempFolder root;
    writeFile(root.file("from.wav"), "new");
    writeFile(root.file("to.wav"), "old");
    CVsmFileLocator final;
    EXPECT_EQ(VsmMoveFile(CVsmFileLocator(root.file("from.wav").c_str()),
                          CVsmFileLocator(root.file("to.wav").c_str()), &final),
              VSM_OK);
    // The number goes before the extension, and the caller learns the new name only through the
    // last argument.
    EXPECT_EQ(std::string(final.GetPath()), root.file("to 1.wav"));
    EXPECT_EQ(readFile(root.file("to.wav")), "old");
    EXPECT_EQ(readFile(root.file("to 1.wav")), "new");
    EXPECT_FALSE(Exists(root.file("from.wav")));

    EXPECT_EQ(VsmMoveFile(root.file("missing"), root.file("x")), VSM_E_UNKNOWN);
    EXPECT_FALSE(Exists(root.file("x")));
}

TEST(Folders, MoveAcrossFileSystemsCopies) {
    vsm::test::TempFolder root;
    struct stat here {
    }, shm{};
    // rename cannot cross file systems, so the copying path is reached only if /dev/shm is a
    // different, writable device.
    if (stat("/dev/shm", &shm) != 0 || stat(root.path().c_str(), &here) != 0 ||
        here.st_dev == shm.st_dev || access("/dev/shm", W_OK) != 0)
        GTEST_SKIP() << "no second file system at hand";
    // The process id keeps test runs at the same time from sharing the file.
    const std::string source = "/dev/shm/vsm-move-" + std::to_string(getpid());
    writeFile(source, std::string(200000, 'z'));
    std::string final;
    EXPECT_EQ(VsmMoveFile(source, root.file("moved"), &final), VSM_OK);
    EXPECT_EQ(final, root.file("moved"));
    EXPECT_EQ(readFile(final), std::string(200000, 'z'));
    EXPECT_FALSE(Exists(source));
}

TEST(Folders, TruncateFileAndHook) {
    vsm::test::TempFolder root;
    writeFile(root.file("t"), "content");
    EXPECT_EQ(TruncateFile(root.file("t")), VSM_OK);
    EXPECT_EQ(readFile(root.file("t")), "");
    // A missing file is created empty, but a missing folder is not.
    EXPECT_EQ(TruncateFile(root.file("new")), VSM_OK);
    EXPECT_TRUE(Exists(root.file("new")));
    EXPECT_EQ(TruncateFile(root.file("no/such/folder")), VSM_E_UNKNOWN);
    EXPECT_EQ(PlatformFileHook(root.file("t")), 0);
}

TEST(TempFolder, NamesStayInsideThePrivateFolder) {
    CVsmFileLocator locator;
    ASSERT_EQ(GetTempFolderLocator("spool.vxsf", locator), VSM_OK);
    const std::string path = locator.GetPath();
    const std::string folder = path.substr(0, path.rfind('/'));
    EXPECT_EQ(folder.substr(folder.rfind('/') + 1), "Vesmar Network Temp");
    EXPECT_TRUE(IsFolder(folder));
    EXPECT_EQ(ModeOf(folder), 0700u);
    // The folder exists by now, so this asks that a repeated call succeeds.
    EXPECT_TRUE(CreateTempFolder());

    for (const char* hostile : {"../escape", "a/../../b", "/etc/passwd", "..\\x"}) {
        EXPECT_EQ(GetTempFolderLocator(hostile, locator), VSM_E_UNKNOWN) << hostile;
        // The locator held a valid path before the loop, so a refusal has to clear it; a caller
        // that ignored the error would otherwise use the old path.
        EXPECT_TRUE(locator.IsEmpty()) << hostile;
    }
    EXPECT_EQ(GetTempFolderLocator(std::string(300, 'n'), locator), VSM_E_UNKNOWN);

    std::unique_ptr<CPersistentFile> file(CreateTempFolderFile("made.bin"));
    ASSERT_NE(file, nullptr);
    *file << int32_t(1);
    // Closed before the size is read from disk; one int32_t makes four bytes.
    file->Close();
    EXPECT_EQ(CPersistentFile::GetFileSize(folder + "/made.bin"), 4u);
    EXPECT_EQ(CreateTempFolderFile("../made.bin"), nullptr);

    const std::string system = GetSystemTempLocator().GetPath();
    // With the closing slash, the prefix check below matches whole folder names, not just the
    // start of a longer one.
    EXPECT_EQ(system.back(), '/');
    EXPECT_EQ(folder.substr(0, system.size()), system);
}

} // namespace

#include "platform/UserFolders.h"
#include "platform/Files.h"
#include "platform/Random.h"

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace {

mode_t modeOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 0777;
}

} // namespace

TEST(UserFolders, HomeAndTemporaryFolderArePrivate) {
    const std::string home = vsm::platform::vesmarHome();
    EXPECT_EQ(home, std::getenv("VESMAR_HOME"));
    EXPECT_EQ(modeOf(vsm::platform::privateTempFolder()), 0700u);
    EXPECT_EQ(modeOf(vsm::platform::runtimeFolder()), 0700u);
}

TEST(UserFolders, AFolderThatIsALinkIsRefused) {
    vsm::test::TempFolder folder;
    ASSERT_EQ(symlink("/tmp", folder.file("link").c_str()), 0);
    EXPECT_THROW(vsm::platform::ensurePrivateFolder(folder.file("link")), std::system_error);
}

TEST(Files, UniqueFilesAreNewPrivateAndNeverReused) {
    vsm::test::TempFolder folder;
    std::set<std::string> names;
    for (int i = 0; i < 20; ++i) {
        std::string path;
        const int fd = vsm::platform::createUniqueFile(folder.path(), "x", ".vsm", path);
        ASSERT_GE(fd, 0);
        close(fd);
        EXPECT_EQ(modeOf(path), 0600u);
        EXPECT_EQ(path.substr(path.size() - 4), ".vsm");
        EXPECT_TRUE(names.insert(path).second);
    }
}

TEST(Files, ExecutableAndModulePathsNameThisProgram) {
    const std::string exe = vsm::platform::executablePath();
    EXPECT_EQ(exe.substr(exe.find_last_of('/') + 1).rfind("test_platform", 0), 0u) << exe;
    EXPECT_EQ(vsm::platform::modulePath(reinterpret_cast<const void*>(&modeOf)), exe);
}

TEST(Random, BelowStaysInRangeAndCoversIt) {
    std::set<uint32_t> seen;
    for (int i = 0; i < 2000; ++i) {
        const uint32_t value = vsm::platform::randomBelow(7);
        ASSERT_LT(value, 7u);
        seen.insert(value);
    }
    EXPECT_EQ(seen.size(), 7u);
}

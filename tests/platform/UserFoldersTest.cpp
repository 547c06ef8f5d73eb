/*
 * Checks where per-user folders are placed and that they and newly made files are open to their
 * owner alone, then a few file and random-number helpers. The folder tests steer by environment
 * variables and need VESMAR_HOME set when the process starts. ScopedEnv changes such a variable
 * for one scope; as the environment belongs to the whole process, no other thread may use it
 * meanwhile.
 */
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
    // lstat does not follow a link, so a link would show its own mode. On failure the zeroed info
    // gives 0 after the expectation has failed.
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

namespace {

// Restores an environment variable when the test ends.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : m_name(name) {
        // Copied before the change below, which may invalidate what getenv returned.
        if (const char* old = std::getenv(name))
            m_old = old;
        value ? setenv(name, value, 1) : unsetenv(name);
    }
    // An empty m_old stands for a variable that was not set, which is removed again.
    ~ScopedEnv() { m_old.empty() ? unsetenv(m_name) : setenv(m_name, m_old.c_str(), 1); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    // Not copied: the name must outlive this object, as the literals here do.
    const char* m_name;
    std::string m_old;
};

} // namespace

TEST(UserFolders, StateFolderFollowsTheHomeThenTheStandardPlaces) {
    vsm::test::TempFolder root;
    const std::string home = std::getenv("VESMAR_HOME");
    EXPECT_EQ(vsm::platform::stateFolder(), home + "/state");
    EXPECT_EQ(modeOf(home + "/state"), 0700u);

    ScopedEnv noHome("VESMAR_HOME", nullptr);
    {
        ScopedEnv state("XDG_STATE_HOME", root.file("xdg").c_str());
        EXPECT_EQ(vsm::platform::stateFolder(), root.file("xdg") + "/vesmar");
    }
    ScopedEnv noState("XDG_STATE_HOME", nullptr);
    ScopedEnv userHome("HOME", root.path().c_str());
    EXPECT_EQ(vsm::platform::stateFolder(), root.path() + "/.local/state/vesmar");
    EXPECT_EQ(modeOf(root.path() + "/.local/state/vesmar"), 0700u);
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
        const vsm::platform::UniqueFd fd =
            vsm::platform::createUniqueFile(folder.path(), "x", ".vsm", path);
        ASSERT_TRUE(fd.valid());
        EXPECT_EQ(modeOf(path), 0600u);
        EXPECT_EQ(path.substr(path.size() - 4), ".vsm");
        // The earlier files are still in the folder; insert reports false for a name seen before.
        EXPECT_TRUE(names.insert(path).second);
    }
}

TEST(Files, WriteAllAndReadFullMoveEveryByteAndStopAtTheEnd) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    vsm::platform::UniqueFd reader(ends[0]), writer(ends[1]);
    ASSERT_TRUE(vsm::platform::writeAll(writer.get(), "abc", 3));
    ASSERT_TRUE(vsm::platform::writeAll(writer.get(), "de", 2));
    // While a write end stays open, the read below would wait for its remaining 11 bytes instead
    // of seeing the end.
    ASSERT_TRUE(writer.close());
    // The bytes arrived in two writes; one read gathers them and stops short at the end.
    char buffer[16] = {};
    EXPECT_EQ(vsm::platform::readFull(reader.get(), buffer, sizeof buffer), 5);
    EXPECT_STREQ(buffer, "abcde");
    EXPECT_EQ(vsm::platform::readFull(reader.get(), buffer, sizeof buffer), 0);
    // A descriptor that cannot be written reports the failure.
    EXPECT_FALSE(vsm::platform::writeAll(reader.get(), "x", 1));
    EXPECT_EQ(vsm::platform::readFull(-1, buffer, 1), -1);
}

TEST(Files, ExecutableAndModulePathsNameThisProgram) {
    const std::string exe = vsm::platform::executablePath();
    EXPECT_EQ(exe.substr(exe.find_last_of('/') + 1).rfind("test_platform", 0), 0u) << exe;
    // modeOf is compiled into this test, so its address leads to the executable and not to a
    // library.
    EXPECT_EQ(vsm::platform::modulePath(reinterpret_cast<const void*>(&modeOf)), exe);
}

TEST(Random, BelowStaysInRangeAndCoversIt) {
    std::set<uint32_t> seen;
    // With even odds, 2000 draws miss one of seven values with a chance below 10^-130, so the last
    // check does not fail by luck.
    for (int i = 0; i < 2000; ++i) {
        const uint32_t value = vsm::platform::randomBelow(7);
        ASSERT_LT(value, 7u);
        seen.insert(value);
    }
    EXPECT_EQ(seen.size(), 7u);
}

#include "foundation/LogScope.h"
#include "foundation/Preferences.h"
#include "foundation/VsmLogWin.h"
#include "platform/Thread.h"

#include "tests/support/Eventually.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <future>
#include <regex>
#include <sys/stat.h>

namespace {

// A log as a program in a temporary folder would have it; the entry lock and its
// time-out are reachable so a test can block a writer.
class TestLog : public CVsmLogWin {
public:
    explicit TestLog(const std::string& executable) : CVsmLogWin(executable) {}
    using CVsmLog::EntryLock;
    void SetEntryLockTimeout(int32_t ms) { m_entryLockTimeoutMs = ms; }
};

class LogTest : public ::testing::Test {
protected:
    void TearDown() override {
        if (CVsmLog::Current())
            DestroyLog();
    }

    // A program "name" in the temporary folder, with or without "Logs" beside it.
    TestLog* startLog(const std::string& name, bool withLogsFolder) {
        if (withLogsFolder)
            std::filesystem::create_directory(folder.file("Logs"));
        auto* log = new TestLog(folder.file(name));
        log->Initialize();
        return log;
    }

    // What is on disk now.
    std::string onDisk(TestLog* log) { return vsm::test::readFile(log->GetFilePath()); }

    vsm::test::TempFolder folder;
};

size_t occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

} // namespace

TEST_F(LogTest, WithoutTheLogsFolderNothingIsWrittenOrCreated) {
    TestLog* log = startLog("Host.exe", false);
    EXPECT_FALSE(log->IsOpen());
    log->Log("dropped", LOG_LEVEL_ERROR);
    EXPECT_FALSE(std::filesystem::exists(folder.file("Logs")));
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

TEST_F(LogTest, FileIsNamedFromTheMomentTheThreadAndTheProgramUpToItsFirstDot) {
    TestLog* log = startLog("a.b.exe", true);
    ASSERT_TRUE(log->IsOpen());
    const std::string name = std::filesystem::path(log->GetFilePath()).filename();
    const std::string thread = std::to_string(vsm::platform::currentThreadId());
    EXPECT_TRUE(std::regex_match(name, std::regex(R"(\d{6} \d{6} )" + thread + R"( a\.log)")))
        << name;
    struct stat info {};
    ASSERT_EQ(stat(log->GetFilePath().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(LogTest, EntriesAreOneLineEachWithTheDefaultHeader) {
    TestLog* log = startLog("Host.exe", true);
    ASSERT_TRUE(log->IsOpen());
    log->Log("one\r\ntwo", LOG_LEVEL_VERBOSE);
    log->Log("error", LOG_LEVEL_ERROR);

    const std::string text = onDisk(log);
    const std::string thread = std::to_string(vsm::platform::currentThreadId());
    // Date, time with the milliseconds since start and its own ", ", thread,
    // source and function; the level is not shown by default.
    const std::string header =
        R"(\d\d-\d\d-\d\d, \d\d:\d\d:\d\d\.\d{3}, , )" + thread + R"(, \?\?\?\?, UNKNOWN_SOURCE, )";
    EXPECT_TRUE(std::regex_match(
        text, std::regex("\n" + header + R"(one\\r\\ntwo)" + "\n" + header + "error")))
        << text;
}

// A failure's reason is logged and then reported: the line must leave the
// caller's errno, even when it is the line that makes the process's log.
TEST_F(LogTest, ALogLineKeepsTheCallersErrno) {
    if (CVsmLog::Current())
        DestroyLog();
    errno = EACCES;
    VSM_LOG(LOG_LEVEL_ERROR, "reason " << errno);
    EXPECT_EQ(errno, EACCES);
}

TEST_F(LogTest, ScopesNestAndRestoreTheOuterContext) {
    TestLog* log = startLog("Host", true);
    {
        CLogScope outer(LOG_SOURCE_API, "CVsmServices::Initialize");
        VSM_LOG(LOG_LEVEL_VERBOSE, "outer " << 1);
        {
            CLogScope inner(LOG_SOURCE_UTIL, "VsmAllocate");
            VSM_LOG(LOG_LEVEL_VERBOSE, "inner");
        }
        VSM_LOG(LOG_LEVEL_VERBOSE, "outer again");
    }
    VSM_LOG(LOG_LEVEL_VERBOSE, "outside");

    const std::string text = onDisk(log);
    EXPECT_NE(text.find(", API , CVsmServices::Initialize, outer 1"), std::string::npos) << text;
    EXPECT_NE(text.find(", UTIL, VsmAllocate, inner"), std::string::npos) << text;
    EXPECT_NE(text.find(", API , CVsmServices::Initialize, outer again"), std::string::npos);
    EXPECT_NE(text.find(", ????, UNKNOWN_SOURCE, outside"), std::string::npos);
}

TEST_F(LogTest, PoppingAContextThatIsNotOnTopChangesNothing) {
    TestLog* log = startLog("Host", true);
    CLogScope outer(LOG_SOURCE_API, "Outer");
    CLogContext stray(*log->GetCurrentContext());
    log->PopContext(&stray);
    EXPECT_EQ(log->GetCurrentContext()->GetFunctionName(), "Outer");
}

TEST_F(LogTest, AnEntryThatCannotHaveTheLockIsDropped) {
    TestLog* log = startLog("Host", true);
    log->SetEntryLockTimeout(50);
    std::promise<void> held, release;
    auto holder = std::async(std::launch::async, [&] {
        log->EntryLock().Lock(-1);
        held.set_value();
        release.get_future().wait();
        log->EntryLock().Unlock();
    });
    held.get_future().wait();
    log->Log("dropped", LOG_LEVEL_ERROR);
    release.set_value();
    holder.get();
    log->Log("kept", LOG_LEVEL_ERROR);
    const std::string text = onDisk(log);
    EXPECT_EQ(text.find("dropped"), std::string::npos);
    EXPECT_NE(text.find("kept"), std::string::npos);
}

TEST_F(LogTest, TheLevelIsWrittenBackToThePreferences) {
    ASSERT_NE(GetPreferences(), nullptr);
    GetPreferences()->DeleteValue("Logging", "Logging Level");
    startLog("Host", false);
    EXPECT_EQ(GetPreferences()->GetLong("Logging", "Logging Level", -1), 5);
}

TEST_F(LogTest, ThreadsLogUnderTheirOwnContexts) {
    TestLog* log = startLog("Host", true);
    CLogScope mine(LOG_SOURCE_API, "Main");
    std::async(std::launch::async, [] {
        CLogScope theirs(LOG_SOURCE_SCOM, "Worker");
        VSM_LOG(LOG_LEVEL_VERBOSE, "from worker");
    }).get();
    VSM_LOG(LOG_LEVEL_VERBOSE, "from main");
    const std::string text = onDisk(log);
    EXPECT_NE(text.find(", SCOM, Worker, from worker"), std::string::npos) << text;
    EXPECT_NE(text.find(", API , Main, from main"), std::string::npos) << text;
}

// Every entry, whatever its level, is in the file when Log returns: a
// process that dies next loses nothing it logged.
TEST_F(LogTest, EveryEntryIsOnDiskWhenLogReturns) {
    TestLog* log = startLog("Host", true);
    for (int32_t level : {LOG_LEVEL_NONE, LOG_LEVEL_ERROR, LOG_LEVEL_STATUS, LOG_LEVEL_WARNING,
                          LOG_LEVEL_INFO, LOG_LEVEL_VERBOSE}) {
        const std::string line = "line at level " + std::to_string(level);
        log->Log(line, level);
        EXPECT_NE(onDisk(log).find(line), std::string::npos) << line;
    }
}

// A host or control application killed outright runs no handler: what it
// logged just before must already be in the file.
TEST_F(LogTest, AProcessKilledRightAfterLoggingLeavesEveryEntry) {
    EXPECT_EXIT(
        {
            TestLog* log = startLog("Host", true);
            for (int i = 0; i < 500; ++i)
                log->Log("line before the kill", i % 2 ? LOG_LEVEL_VERBOSE : LOG_LEVEL_INFO);
            ::raise(SIGKILL);
        },
        ::testing::KilledBySignal(SIGKILL), "");
    const auto files = std::filesystem::directory_iterator(folder.file("Logs"));
    ASSERT_NE(files, std::filesystem::end(files));
    EXPECT_EQ(occurrences(vsm::test::readFile(files->path().string()), "line before the kill"),
              500u);
}

// The library lives in the host's process and starts no thread of its own:
// opening the log and writing to it adds none.
TEST_F(LogTest, TheLogStartsNoThread) {
    const auto threads = [] {
        const auto tasks = std::filesystem::directory_iterator("/proc/self/task");
        return std::distance(tasks, std::filesystem::end(tasks));
    };
    const auto before = threads();
    TestLog* log = startLog("Host", true);
    ASSERT_TRUE(log->IsOpen());
    for (int i = 0; i < 100; ++i)
        log->Log("trace line", LOG_LEVEL_VERBOSE);
    EXPECT_EQ(threads(), before);
}

TEST_F(LogTest, EveryEntryIsInTheFileOnceTheLogIsClosed) {
    TestLog* log = startLog("Host", true);
    const std::string path = log->GetFilePath();
    std::vector<std::future<void>> writers;
    for (int thread = 0; thread < 3; ++thread)
        writers.push_back(std::async(std::launch::async, [log] {
            for (int i = 0; i < 2000; ++i)
                log->Log("entry", LOG_LEVEL_VERBOSE);
        }));
    for (auto& writer : writers)
        writer.get();
    DestroyLog();
    EXPECT_EQ(occurrences(vsm::test::readFile(path), "entry"), 6000u);
}

// A headless program that ends with exit() leaves every line it logged.
TEST_F(LogTest, EveryEntryIsInTheFileWhenTheProcessExits) {
    EXPECT_EXIT(
        {
            TestLog* log = startLog("Host", true);
            for (int i = 0; i < 500; ++i)
                log->Log("line before exit", LOG_LEVEL_VERBOSE);
            std::exit(3);
        },
        ::testing::ExitedWithCode(3), "");
    const auto files = std::filesystem::directory_iterator(folder.file("Logs"));
    ASSERT_NE(files, std::filesystem::end(files));
    EXPECT_EQ(occurrences(vsm::test::readFile(files->path().string()), "line before exit"), 500u);
}

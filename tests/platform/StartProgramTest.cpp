// Starting a program: exactly the argument vector given, no descriptor beyond
// the standard three, default signal handling, and no child left to reap.
#include "platform/shell/StartProgram.h"
#include "platform/Files.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Eventually.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// Copying the stream buffer keeps the zero bytes that separate arguments in /proc/self/cmdline. A
// file that cannot be opened gives an empty string.
std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The line of /proc/self/status that starts with key, without the key.
std::string StatusField(const std::string& key) {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key, 0) == 0)
            return line.substr(key.size());
    return {};
}

bool SignalBitSet(const std::string& hexMask, int signal) {
    // Signals count from 1 and mask bits from 0: where SIGUSR1 is 10, a mask of 200 hexadecimal
    // shifted right by 9 gives 1.
    const unsigned long long mask = std::stoull(hexMask, nullptr, 16);
    return (mask >> (signal - 1)) & 1u;
}

} // namespace

// Reports what the started program sees of itself into the file named first.
VSM_TEST_CHILD(reportStart) {
    std::ostringstream report;
    report << "cmdline=" << ReadWhole("/proc/self/cmdline") << "\n";
    report << "ppid=" << ::getppid() << "\n";
    DIR* listing = ::opendir("/proc/self/fd");
    // Reading the folder takes a descriptor of its own, which must stay out of the report or the
    // test would take it for a leaked one.
    const int listingFd = listing ? ::dirfd(listing) : -1;
    for (dirent* item = listing ? ::readdir(listing) : nullptr; item; item = ::readdir(listing)) {
        const std::string name = item->d_name;
        if (name != "." && name != ".." && std::stoi(name) != listingFd)
            report << "fd=" << name << "\n";
    }
    if (listing)
        ::closedir(listing);
    report << "blocked=" << SignalBitSet(StatusField("SigBlk:"), SIGUSR1) << "\n";
    report << "ignored=" << SignalBitSet(StatusField("SigIgn:"), SIGPIPE) << "\n";
    // The test waits for the report's name to appear, so the text is written under another name
    // and renamed when whole. The unnamed stream is closed at the end of its statement, before the
    // rename.
    const std::string temporary = args.at(0) + ".part";
    std::ofstream(temporary, std::ios::binary) << report.str();
    return std::rename(temporary.c_str(), args.at(0).c_str()) == 0 ? 0 : 1;
}

TEST(StartProgram, TheProgramGetsItsVectorAloneAndIsNotOurChild) {
    vsm::test::TempFolder folder;
    const std::string reportPath = folder.file("report");
    const std::string self = vsm::platform::executablePath();

    // What this process must not pass on: an open descriptor without
    // close-on-exec, a blocked signal, an ignored signal.
    const int leaked = ::open("/dev/null", O_RDONLY);
    // A lower number would be one of the standard three, which the program has open anyway, and
    // the test would prove nothing.
    ASSERT_GE(leaked, 3);
    sigset_t usr1;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    sigset_t previousMask;
    pthread_sigmask(SIG_BLOCK, &usr1, &previousMask);
    auto* previousPipe = std::signal(SIGPIPE, SIG_IGN);

    // The first entry becomes the program's own name and need not match its path. The space and
    // line break show that no argument is split or rewritten on the way.
    const std::vector<std::string> arguments{"VesmarControl", "--vsm-child=reportStart", reportPath,
                                             "two words", "3PA1.0\r\nSDK2.7"};
    const auto started = vsm::platform::startProgram(self, arguments);

    // Put back before the next assertion that may return, so a failure leaves the signal state of
    // later tests alone.
    std::signal(SIGPIPE, previousPipe);
    pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
    ::close(leaked);
    ASSERT_TRUE(started.has_value()) << std::strerror(errno);
    EXPECT_GT(started->pid, 0);
    EXPECT_GT(started->startTime, 0u);

    struct stat status {};
    vsm::test::Eventually([&] { return ::stat(reportPath.c_str(), &status) == 0; }, 20000);
    const std::string report = ReadWhole(reportPath);

    std::string cmdline;
    // Each argument ends in a zero byte, the last one too. The explicit length is needed because a
    // literal holding just a zero would append nothing.
    for (const std::string& argument : arguments)
        cmdline += argument + std::string(1, '\0');
    EXPECT_NE(report.find("cmdline=" + cmdline + "\n"), std::string::npos) << report;
    EXPECT_EQ(report.find("ppid=" + std::to_string(::getpid()) + "\n"), std::string::npos);
    EXPECT_NE(report.find("fd=0\nfd=1\nfd=2\n"), std::string::npos) << report;
    EXPECT_EQ(report.find("fd=3"), std::string::npos) << report;
    EXPECT_NE(report.find("blocked=0\n"), std::string::npos) << report;
    EXPECT_NE(report.find("ignored=0\n"), std::string::npos) << report;

    // Not this process's child: nothing here can (or needs to) reap it.
    int waitStatus = 0;
    // A child still running would give 0 and an ended one its pid; -1 with ECHILD means there is
    // no such child.
    EXPECT_EQ(::waitpid(started->pid, &waitStatus, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

TEST(StartProgram, RefusesWhatItCannotStart) {
    struct Case {
        const char* path;
        int error;
    };
    const Case cases[] = {
        {"", EINVAL},
        {"relative/program", EINVAL},
        {"/nonexistent/program", ENOENT},
        {"/dev/null", EACCES},
    };
    for (const Case& c : cases) {
        // Cleared so that the EINVAL of one case cannot pass for the answer to the next.
        errno = 0;
        EXPECT_FALSE(vsm::platform::startProgram(c.path, {"x"}).has_value()) << c.path;
        EXPECT_EQ(errno, c.error) << c.path;
    }
    EXPECT_FALSE(vsm::platform::startProgram(vsm::platform::executablePath(), {}).has_value());
}

TEST(StartProgram, AnExecutableFileIsAnAbsolutePathToARegularExecutable) {
    vsm::test::TempFolder folder;
    const std::string plain = folder.file("plain");
    vsm::test::writeFile(plain, "data");
    const std::string self = vsm::platform::executablePath();
    EXPECT_TRUE(vsm::platform::isExecutableFile(self));
    EXPECT_FALSE(vsm::platform::isExecutableFile(plain));
    // A folder carries execute permission as well, so it takes the check for a regular file to
    // refuse it.
    EXPECT_FALSE(vsm::platform::isExecutableFile(folder.path()));
    EXPECT_FALSE(vsm::platform::isExecutableFile(""));
    EXPECT_FALSE(vsm::platform::isExecutableFile(folder.file("missing")));
    ::chmod(plain.c_str(), 0700);
    // The content is still plain text: permission and file type decide, not whether the file could
    // run.
    EXPECT_TRUE(vsm::platform::isExecutableFile(plain));
    const std::string relative = "./" + self.substr(self.rfind('/') + 1);
    EXPECT_FALSE(vsm::platform::isExecutableFile(relative));
}

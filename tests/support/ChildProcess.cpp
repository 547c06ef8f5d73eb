/*
 * Starts child processes with fork and exec and reaps them, either other programs or the test
 * program itself under a switch that selects a registered function. A positive m_pid means a child
 * not yet reaped; wait and waitFor set it to -1 and keep the decoded status, so later calls answer
 * from the object and never touch a process id that the system may have reused.
 */
#include "tests/support/ChildProcess.h"

#include "platform/Files.h"
#include "platform/Poll.h"
#include "platform/UniqueFd.h"

#include <csignal>
#include <cstring>
#include <map>
#include <poll.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vsm::test {
namespace {

std::map<std::string, ChildMain>& children() {
    // A local static, since registrations run while other files' statics are initialised, in an
    // order the language leaves open; the map is built on first use.
    static std::map<std::string, ChildMain> registry;
    return registry;
}

constexpr const char* kChildSwitch = "--vsm-child=";

} // namespace

bool registerChild(const std::string& name, ChildMain main) {
    children()[name] = std::move(main);
    return true;
}

bool runChildIfRequested(int argc, char** argv, int& exitCode) {
    if (argc < 2 || std::strncmp(argv[1], kChildSwitch, std::strlen(kChildSwitch)) != 0)
        return false;
    const std::string name = argv[1] + std::strlen(kChildSwitch);
    auto it = children().find(name);
    if (it == children().end()) {
        // 125 tells an unknown child name apart from 126 and 127, which launch uses for a lost
        // parent and a failed exec.
        exitCode = 125;
        return true;
    }
    exitCode = it->second(std::vector<std::string>(argv + 2, argv + argc));
    return true;
}

ChildProcess ChildProcess::start(const std::string& name, const std::vector<std::string>& args) {
    std::vector<std::string> words{"/proc/self/exe", kChildSwitch + name};
    words.insert(words.end(), args.begin(), args.end());
    return launch("/proc/self/exe", std::move(words));
}

ChildProcess ChildProcess::execute(const std::string& program,
                                   const std::vector<std::string>& args) {
    std::vector<std::string> words{program};
    words.insert(words.end(), args.begin(), args.end());
    return launch(program, std::move(words));
}

ChildProcess ChildProcess::launch(const std::string& program, std::vector<std::string> words) {
    // Built before the fork, because a child forked from a process with several threads should not
    // allocate. The pointers lead into words, which must stay unchanged until the exec.
    std::vector<char*> argv;
    for (auto& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);

    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        // A test that crashes must not leave its children running: they would
        // hold the test runner's output open.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The death signal covers only a parent that dies after the prctl call. A different parent
        // id shows that it died before.
        if (getppid() != parent)
            _exit(126);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    return ChildProcess(pid);
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : m_pid(other.m_pid), m_status(other.m_status) {
    // The moved-from object must not kill and reap the child in its destructor.
    other.m_pid = -1;
}

ChildProcess::~ChildProcess() {
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        wait();
    }
}

static int DecodeStatus(int status) {
    // An exit with 3 gives 3, an end by SIGKILL (9) gives 137.
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}

int ChildProcess::wait() {
    if (m_pid <= 0)
        return m_status;
    int status = 0;
    vsm::platform::retryOnInterrupt([&] { return ::waitpid(m_pid, &status, 0); });
    m_pid = -1;
    m_status = DecodeStatus(status);
    return m_status;
}

bool ChildProcess::waitFor(int milliseconds) {
    if (m_pid <= 0)
        return true;
    // The process descriptor becomes readable when the child ends; reaping
    // afterwards then cannot block.
    const vsm::platform::UniqueFd handle(static_cast<int>(::syscall(SYS_pidfd_open, m_pid, 0)));
    if (!handle.valid())
        return false;
    pollfd entry{handle.get(), POLLIN, 0};
    const int64_t deadline = vsm::platform::deadlineAfter(milliseconds);
    const bool ended = vsm::platform::pollUntil(
        deadline, std::span(&entry, 1), [](int ready) -> std::optional<bool> { return ready > 0; });
    if (!ended)
        return false;
    int status = 0;
    if (vsm::platform::retryOnInterrupt([&] { return ::waitpid(m_pid, &status, 0); }) != m_pid)
        return false;
    m_pid = -1;
    m_status = DecodeStatus(status);
    return true;
}

bool ChildProcess::running() {
    // Not a mere query: a child found to have ended is reaped here and its status kept.
    return !waitFor(0);
}

void ChildProcess::kill(int signal) {
    // The check matters: kill with -1 would signal every process the user may signal.
    if (m_pid > 0)
        ::kill(m_pid, signal);
}

} // namespace vsm::test

/*
 * Starts a program that is no child of this process, by way of a short-lived intermediate process.
 * Everything that allocates is prepared before the fork; the intermediate calls posix_spawn,
 * writes a SpawnReport into a pipe and exits. The caller reads the report, reaps the intermediate
 * and returns the program's process number and start time, or nullopt.
 */
#include "platform/shell/StartProgram.h"

#include "platform/Files.h"
#include "platform/UniqueFd.h"
#include "platform/window/WindowDirectory.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vsm::platform {
namespace {

// What the intermediate process reports about the program it started.
struct SpawnReport {
    // 0 when posix_spawn worked, else its error number. The struct crosses the pipe as raw bytes,
    // which both processes lay out alike.
    int error = 0;
    pid_t pid = 0;
};

// The attributes and descriptor actions of the program, made in this process
// so that the intermediate one only has to call posix_spawn.
class SpawnSetup {
public:
    SpawnSetup() {
        posix_spawnattr_init(&m_attributes);
        posix_spawn_file_actions_init(&m_actions);
        sigset_t none;
        sigset_t all;
        sigemptyset(&none);
        sigfillset(&all);
        // The intermediate runs with every signal blocked and a mask is inherited, so without the
        // empty mask the program would start deaf to signals such as SIGTERM.
        posix_spawnattr_setsigmask(&m_attributes, &none);
        posix_spawnattr_setsigdefault(&m_attributes, &all);
        posix_spawnattr_setflags(&m_attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        // The program keeps descriptors 0 to 2; everything from 3 up is closed in it, including
        // files this process opened without the close-on-exec flag.
        m_ready = posix_spawn_file_actions_addclosefrom_np(&m_actions, STDERR_FILENO + 1) == 0;
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&m_actions);
        posix_spawnattr_destroy(&m_attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    bool ready() const { return m_ready; }
    const posix_spawnattr_t* attributes() const { return &m_attributes; }
    const posix_spawn_file_actions_t* actions() const { return &m_actions; }

private:
    posix_spawnattr_t m_attributes;
    posix_spawn_file_actions_t m_actions;
    bool m_ready = false;
};

// Blocks every signal for the life of the scope, so that no handler of this
// process runs in the intermediate process.
class SignalsBlocked {
public:
    SignalsBlocked() {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &m_previous);
    }
    ~SignalsBlocked() { pthread_sigmask(SIG_SETMASK, &m_previous, nullptr); }
    SignalsBlocked(const SignalsBlocked&) = delete;
    SignalsBlocked& operator=(const SignalsBlocked&) = delete;

private:
    sigset_t m_previous;
};

} // namespace

bool isExecutableFile(const std::string& path) {
    struct stat status {};
    // Directories can carry the execute permission too, so the regular-file check is needed beside
    // access.
    return !path.empty() && path.front() == '/' && ::stat(path.c_str(), &status) == 0 &&
           S_ISREG(status.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::optional<StartedProgram> startProgram(const std::string& path,
                                           const std::vector<std::string>& arguments) {
    // path selects the file and is not searched for in PATH; arguments[0] is only the name the
    // program sees as its own, and must be there.
    if (path.empty() || path.front() != '/' || arguments.empty()) {
        errno = EINVAL;
        return std::nullopt;
    }
    std::vector<char*> argv;
    // Built before the fork, since allocating in the child of a process with several threads could
    // hang on a lock that another thread held. The pointers lead into arguments, which outlives
    // their use.
    argv.reserve(arguments.size() + 1);
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    SpawnSetup setup;
    if (!setup.ready())
        return std::nullopt;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return std::nullopt;
    UniqueFd reader(ends[0]);
    UniqueFd writer(ends[1]);

    pid_t intermediate = 0;
    {
        // The scope ends right after the fork, so the caller gets its signal mask back before it
        // waits. The intermediate leaves through _exit and never runs this destructor.
        SignalsBlocked blocked;
        intermediate = ::fork();
        if (intermediate == 0) {
            // Only async-signal-safe work from here: start the program, report,
            // and end, so that the program is handed to the system's reaper.
            SpawnReport report;
            report.error = posix_spawn(&report.pid, path.c_str(), setup.actions(),
                                       setup.attributes(), argv.data(), environ);
            [[maybe_unused]] const ssize_t put = ::write(writer.get(), &report, sizeof report);
            ::_exit(0);
        }
    }
    if (intermediate < 0)
        return std::nullopt;
    // Must come before the read: while this process held a write end itself, an intermediate that
    // died without reporting would leave the read waiting for ever.
    writer.reset();
    SpawnReport report;
    const bool reported =
        readFull(reader.get(), &report, sizeof report) == static_cast<ssize_t>(sizeof report);
    int status = 0;
    // Reaps the intermediate, which would otherwise remain as a zombie. errno is set after this
    // call, as waitpid may change it.
    retryOnInterrupt([&] { return ::waitpid(intermediate, &status, 0); });
    if (!reported) {
        errno = ECHILD;
        return std::nullopt;
    }
    if (report.error != 0) {
        errno = report.error;
        return std::nullopt;
    }
    StartedProgram started;
    started.pid = report.pid;
    started.startTime = windowDirectory::processStartTime(report.pid);
    return started;
}

} // namespace vsm::platform

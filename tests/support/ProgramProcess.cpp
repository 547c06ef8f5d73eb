/*
 * Spawns a program with a pipe on its standard input and watches for its end. The constructor
 * builds environment and arguments, starts the child and keeps the pipe's write end; WriteLine
 * feeds that pipe, and Wait closes it and reaps the child. An m_pid of -1 marks a child already
 * reaped, which keeps the destructor from signalling it. EndsWithin and WaitForText work from a
 * pid or a path alone.
 */
#include "tests/support/ProgramProcess.h"

#include "platform/Files.h"
#include "tests/support/Eventually.h"
#include "tests/support/TempFolder.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vsm::test {

ProgramProcess::ProgramProcess(const std::string& path, const std::vector<std::string>& arguments,
                               const std::map<std::string, std::string>& environment,
                               const std::string& errorFile) {
    std::vector<std::string> variables;
    for (char** entry = environ; *entry; ++entry) {
        const std::string variable = *entry;
        // An inherited variable stays only if the caller sets none of that name: with HOME in
        // environment, "HOME=/root" is cut at the '=' to HOME and dropped.
        if (!environment.count(variable.substr(0, variable.find('='))))
            variables.push_back(variable);
    }
    for (const auto& [name, value] : environment)
        variables.push_back(name + "=" + value);
    std::vector<char*> envp;
    // Pointers are taken only once variables is complete, since growing it could move the strings.
    for (std::string& variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    std::vector<std::string> words = arguments;
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    int ends[2];
    // Close-on-exec keeps the write end out of the child, which would otherwise hold its own input
    // open and never read end of file. The dup2 copy on its standard input stays open.
    if (::pipe2(ends, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[0], STDIN_FILENO);
    if (!errorFile.empty())
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorFile.c_str(),
                                         O_WRONLY | O_CREAT | O_APPEND, 0600);
    pid_t pid = 0;
    const int error = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    const vsm::platform::UniqueFd readEnd(ends[0]);
    vsm::platform::UniqueFd writeEnd(ends[1]);
    if (error != 0)
        throw std::runtime_error("cannot start " + path);
    m_pid = pid;
    m_input = std::move(writeEnd);
}

ProgramProcess::~ProgramProcess() {
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        Wait();
    }
}

void ProgramProcess::WriteLine(const std::string& line) {
    const std::string text = line + "\n";
    if (m_input.valid())
        vsm::platform::writeAll(m_input.get(), text.data(), text.size());
}

int ProgramProcess::Wait() {
    // Closing first lets a child that reads to end of file finish; waiting first could block
    // forever.
    m_input.reset();
    if (m_pid <= 0)
        return -1;
    int status = 0;
    vsm::platform::retryOnInterrupt([&] { return ::waitpid(m_pid, &status, 0); });
    m_pid = -1;
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

bool EndsWithin(int pid, std::chrono::milliseconds limit) {
    const int handle = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (handle < 0)
        return errno == ESRCH;
    // A pidfd turns readable when the process ends, even before its parent reaps it.
    pollfd entry{handle, POLLIN, 0};
    const int ready = ::poll(&entry, 1, static_cast<int>(limit.count()));
    ::close(handle);
    return ready > 0;
}

bool WaitForText(const std::string& path, const std::string& text,
                 std::chrono::milliseconds timeout) {
    return Eventually(
        [&] {
            // readFile fails the test on error, so stat first checks that the file exists yet.
            struct stat status {};
            return ::stat(path.c_str(), &status) == 0 &&
                   readFile(path).find(text) != std::string::npos;
        },
        static_cast<int>(timeout.count()));
}

} // namespace vsm::test

#pragma once

#include <functional>
#include <string>
#include <vector>

// Tests that need a second real process run their own test program again with
// "--vsm-child=NAME arg...": the child runs the function registered under NAME
// instead of the tests and exits with its result.
//
//   VSM_TEST_CHILD(writer) { ... return 0; }   // args: const std::vector<std::string>&
//   auto child = vsm::test::ChildProcess::start("writer", {"x"});
//   EXPECT_EQ(child.wait(), 0);
namespace vsm::test {

using ChildMain = std::function<int(const std::vector<std::string>&)>;

bool registerChild(const std::string& name, ChildMain main);

// Runs the registered child named on the command line, if any; returns false
// when the program was not started as a child.
bool runChildIfRequested(int argc, char** argv, int& exitCode);

class ChildProcess {
public:
    static ChildProcess start(const std::string& name, const std::vector<std::string>& args = {});
    // Starts another program with the arguments (no shell involved).
    static ChildProcess execute(const std::string& program, const std::vector<std::string>& args);
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&&) = delete;
    ~ChildProcess();

    // Exit status, or 128 + signal number when a signal ended it.
    int wait();
    // Whether it ended within the time; its status is then kept for wait().
    bool waitFor(int milliseconds);
    bool running();
    void kill(int signal);
    int pid() const { return m_pid; }

private:
    explicit ChildProcess(int pid) : m_pid(pid) {}
    static ChildProcess launch(const std::string& program, std::vector<std::string> words);
    int m_pid = -1;
    int m_status = -1;
};

} // namespace vsm::test

#define VSM_TEST_CHILD(name)                                                                       \
    static int vsmChild_##name(const std::vector<std::string>& args);                              \
    [[maybe_unused]] static const bool vsmChildRegistered_##name =                                 \
        ::vsm::test::registerChild(#name, vsmChild_##name);                                        \
    static int vsmChild_##name([[maybe_unused]] const std::vector<std::string>& args)

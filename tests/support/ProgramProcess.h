#pragma once

#include "platform/UniqueFd.h"

#include <chrono>
#include <map>
#include <string>
#include <vector>

// Another program of the build (a stand-in) run as a child of the test: its
// arguments, environment variables set or replaced for it, a pipe to its
// standard input and, when named, a file its standard error is appended to
// (the programs it starts write there too). A child still running when the
// object goes is killed.
namespace vsm::test {

class ProgramProcess {
public:
    ProgramProcess(const std::string& path, const std::vector<std::string>& arguments,
                   const std::map<std::string, std::string>& environment = {},
                   const std::string& errorFile = {});
    ProgramProcess(const ProgramProcess&) = delete;
    ProgramProcess& operator=(const ProgramProcess&) = delete;
    ~ProgramProcess();

    // Writes the line and its end to the program's standard input.
    void WriteLine(const std::string& line);
    // Closes its standard input, then waits: its exit status, or 128 + the
    // signal that ended it.
    int Wait();
    int pid() const { return m_pid; }

private:
    int m_pid = -1;
    vsm::platform::UniqueFd m_input;
};

// Whether the process (any process, not only a child) ends within the time
// given; 0 asks whether it has ended. A program that has written its last line
// may still be running its exit-time work, such as a sanitizer's leak check.
bool EndsWithin(int pid, std::chrono::milliseconds limit);

// Waits until the file holds the text; false when the time runs out first.
bool WaitForText(const std::string& path, const std::string& text,
                 std::chrono::milliseconds timeout = std::chrono::seconds(20));

} // namespace vsm::test

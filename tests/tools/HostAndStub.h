#pragma once

// The stand-in host and the stand-in control application together: the host
// loads the library, which launches the stub; the test writes the host's
// script to its standard input and appends the stub's to a file the stub
// follows, and reads both records.

#include "tests/support/ProgramProcess.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace vsm::test {

class HostAndStub : public ::testing::Test {
protected:
    // The host with notification interfaces up to IVsmNotifications4 and the
    // stub running, nothing else done.
    void SetUp() override;
    // Deletes the services, which closes the stub, and ends the host.
    void TearDown() override;

    // One line of the host's script, run when this returns.
    void Host(const std::string& line);
    // One line of the stub's script; the stub runs it within a few tens of
    // milliseconds.
    void Stub(const std::string& line);

    // Lets the host's loop run until its output holds the text, counted from
    // the mark; false when the time runs out.
    bool HostShows(const std::string& text, int milliseconds = 10000);
    // Lets the host's loop run until the stub's record holds the text.
    bool StubShows(const std::string& text, int milliseconds = 10000);
    // Runs a host command and waits for its answer line, which starts with
    // `answer`; returns the line.
    std::string HostAnswer(const std::string& line, const std::string& answer);

    // Later searches of HostShows and HostLines start at the output's end.
    void Mark();
    // The host's lines since the mark, the echoes of Host left out.
    std::vector<std::string> HostLines() const;
    std::string HostOutput() const;
    std::string StubRecord() const;
    bool HostLinesHold(const std::string& text) const;

    // 401 (user 7, "ann"), 415 (session 12), then the host's notification
    // window (unless told otherwise) and receiving posts (the stub sees 107).
    void LogOnAndEnterStudio(bool notificationWindow = true);
    // The word at index of the line, empty when it has fewer.
    static std::string Word(const std::string& line, size_t index);
    // A 64-byte mono WAVE file "riff.wav" in the test's folder, and a project
    // folder beside it; their paths.
    std::string SmallWave() const;
    std::string ProjectFolder() const;

    TempFolder m_home;
    TempFolder m_folder;
    std::unique_ptr<ProgramProcess> m_host;
    size_t m_mark = 0;
    int m_echoes = 0;
    bool m_deleted = false;
};

} // namespace vsm::test

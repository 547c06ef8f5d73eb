#pragma once

#include "foundation/VsmLogWin.h"
#include "tests/support/TempFolder.h"

#include <sys/stat.h>

#include <string>

// Replaces the process-wide log with one writing into a fresh folder, so a test
// can read what was logged; the next user of the log gets a new default one.
class ScopedTestLog {
public:
    ScopedTestLog() {
        DestroyLog();
        mkdir(m_folder.file("Logs").c_str(), 0700);
        m_log = new CVsmLogWin(m_folder.file("testprogram"));
        m_log->Initialize();
    }
    ~ScopedTestLog() { DestroyLog(); }
    ScopedTestLog(const ScopedTestLog&) = delete;
    ScopedTestLog& operator=(const ScopedTestLog&) = delete;

    std::string Text() const {
        return m_log->GetFilePath().empty() ? std::string()
                                            : vsm::test::readFile(m_log->GetFilePath());
    }

private:
    vsm::test::TempFolder m_folder;
    CVsmLogWin* m_log = nullptr;
};

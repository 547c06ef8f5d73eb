#pragma once

#include "foundation/VsmLogWin.h"
#include "tests/support/TempFolder.h"

#include <sys/stat.h>

#include <optional>
#include <string>

// Replaces the process-wide log with one writing into a fresh folder, so a test
// can read what was logged; the next user of the log gets a new default one.
class ScopedTestLog {
public:
    ScopedTestLog() : ScopedTestLog(std::string()) {}
    // Logs into folder/Logs instead, where another process can read it even
    // when this one never ends.
    explicit ScopedTestLog(const std::string& folder) {
        DestroyLog();
        if (folder.empty())
            m_ownFolder.emplace();
        const std::string root = folder.empty() ? m_ownFolder->path() : folder;
        mkdir((root + "/Logs").c_str(), 0700);
        m_log = new CVsmLogWin(root + "/testprogram");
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
    std::optional<vsm::test::TempFolder> m_ownFolder;
    CVsmLogWin* m_log = nullptr;
};

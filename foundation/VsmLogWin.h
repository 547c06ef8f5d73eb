#pragma once

#include "foundation/VsmLog.h"

#include <cstdint>

// The log of a running program: its file lies in "Logs" beside the executable
// and is named from the moment, the thread and the executable's name.
class VSM_EXPORT CVsmLogWin : public CVsmLog {
public:
    // executablePath defaults to the running program's.
    explicit CVsmLogWin(std::string executablePath = {});
    ~CVsmLogWin() override;

    uint32_t GetThreadId() override;
    void AppendTime(std::string& text) override;
    bool Initialize() override;

private:
    std::string m_executablePath;
    int64_t m_startNanoseconds = 0;
};

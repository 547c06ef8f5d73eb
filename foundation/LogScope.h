#pragma once

#include "foundation/LogContext.h"
#include "foundation/VsmLog.h"

#include <locale>
#include <sstream>

// The scope every operation of note opens on entry: a copy of the thread's
// current context with the operation's source and name, pushed for the life of
// the scope and popped when it ends (also by an exception).
class CLogScope {
public:
    CLogScope(int32_t source, const std::string& functionName)
        : m_context(*GetLog()->GetCurrentContext()) {
        m_context.SetSource(source);
        m_context.SetFunctionName(functionName);
        GetLog()->PushContext(&m_context);
    }
    CLogScope(const CLogScope&) = delete;
    CLogScope& operator=(const CLogScope&) = delete;

private:
    CLogContext m_context;
};

// Writes a message built with stream syntax, formatting it only when the log is
// open and always in the classic locale:  VSM_LOG(LOG_LEVEL_ERROR, "x " << n);
#define VSM_LOG(level, streamed)                                                                   \
    do {                                                                                           \
        CVsmLog* vsmLog_ = GetLog();                                                               \
        if (vsmLog_->IsOpen()) {                                                                   \
            std::ostringstream vsmText_;                                                           \
            vsmText_.imbue(std::locale::classic());                                                \
            vsmText_ << streamed;                                                                  \
            vsmLog_->Log(vsmText_.str(), level);                                                   \
        }                                                                                          \
    } while (false)

#pragma once

#include "foundation/LogContext.h"
#include "foundation/VsmLog.h"

#include <locale>
#include <sstream>
#include <string>
#include <utility>

// The scope every operation of note opens on entry: a context with the
// operation's source and name, pushed for the life of the scope and popped
// when it ends (also by an exception).
class CLogScope {
public:
    // The name must outlive the scope (a literal, or text the caller keeps
    // meanwhile): it is not copied, so a scope allocates nothing.
    CLogScope(int32_t source, const char* functionName) : m_context(source, functionName) {
        Push();
    }
    // A name built at run time is copied.
    CLogScope(int32_t source, std::string functionName)
        : m_context(source, std::move(functionName)) {
        Push();
    }
    CLogScope(const CLogScope&) = delete;
    CLogScope& operator=(const CLogScope&) = delete;

    // The log when it was open as the scope began, else null: what a caller
    // about to write its first entry would otherwise ask for again.
    CVsmLog* OpenLog() const { return m_openLog; }

private:
    // Only entries read the context, and a closed log writes none: the scope
    // then costs one check instead of a push and a pop.
    void Push() {
        CVsmLog* log = GetLog();
        if (log->IsOpen()) {
            m_openLog = log;
            log->PushContext(&m_context);
        } else {
            m_context.MarkPopped();
        }
    }

    CLogContext m_context;
    CVsmLog* m_openLog = nullptr;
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

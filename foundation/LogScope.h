#pragma once

#include "foundation/LogContext.h"
#include "foundation/VsmLog.h"

#include <cerrno>
#include <locale>
#include <optional>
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
    CLogScope(int32_t source, const char* functionName) {
        if (CVsmLog* log = GetOpenLog())
            Push(log, source, functionName);
    }
    // A name built at run time is copied.
    CLogScope(int32_t source, std::string functionName) {
        if (CVsmLog* log = GetOpenLog())
            Push(log, source, std::move(functionName));
    }
    CLogScope(const CLogScope&) = delete;
    CLogScope& operator=(const CLogScope&) = delete;

    // The log when it was open as the scope began, else null: what a caller
    // about to write its first entry would otherwise ask for again.
    CVsmLog* OpenLog() const { return m_openLog; }

private:
    // Only entries read the context, and a closed log writes none: the scope
    // then makes no context at all, and costs one check instead of a push and
    // a pop (public handle calls open one per call). Out of line, so that the
    // scope's owner stays small where the log is closed.
    template <class Name> [[gnu::noinline]] void Push(CVsmLog* log, int32_t source, Name&& name) {
        m_context.emplace(source, std::forward<Name>(name));
        m_openLog = log;
        log->PushContext(&*m_context);
    }

    std::optional<CLogContext> m_context;
    CVsmLog* m_openLog = nullptr;
};

// Writes a message built with stream syntax, formatting it only when the log is
// open and always in the classic locale:  VSM_LOG(LOG_LEVEL_ERROR, "x " << n);
// The caller's errno is kept, for the message and for what follows it.
#define VSM_LOG(level, streamed)                                                                   \
    do {                                                                                           \
        const int vsmErrno_ = errno;                                                               \
        if (CVsmLog* vsmLog_ = GetOpenLog()) {                                                     \
            errno = vsmErrno_;                                                                     \
            std::ostringstream vsmText_;                                                           \
            vsmText_.imbue(std::locale::classic());                                                \
            vsmText_ << streamed;                                                                  \
            vsmLog_->Log(vsmText_.str(), level);                                                   \
        }                                                                                          \
        errno = vsmErrno_;                                                                         \
    } while (false)

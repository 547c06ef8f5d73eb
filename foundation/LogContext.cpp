/*
 * Covers the log contexts that keep their own name, and a context's removal from the log.
 */
#include "foundation/LogContext.h"

#include "foundation/VsmLog.h"

#include <utility>

CLogContext::CLogContext() = default;

CLogContext::CLogContext(int32_t source, std::string functionName)
    : m_source(source), m_ownedName(std::move(functionName)), m_functionName(m_ownedName.c_str()),
      m_pushed(true) {}

// The pointer is taken from this object's own copy, so the source context may go first.
CLogContext::CLogContext(const CLogContext& other)
    : m_source(other.m_source), m_ownedName(other.m_functionName),
      m_functionName(m_ownedName.c_str()), m_pushed(true) {}

void CLogContext::PopFromLog() {
    if (CVsmLog* log = CVsmLog::Current())
        log->PopContext(this);
    m_popped = true;
}

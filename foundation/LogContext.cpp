#include "foundation/LogContext.h"

#include "foundation/VsmLog.h"

CLogContext::CLogContext() = default;

CLogContext::CLogContext(const CLogContext& other)
    : m_source(other.m_source), m_functionName(other.m_functionName), m_pushed(true) {}

CLogContext::~CLogContext() {
    if (m_pushed && !m_popped) {
        if (CVsmLog* log = CVsmLog::Current())
            log->PopContext(this);
    }
    m_popped = true;
}

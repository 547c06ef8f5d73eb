#pragma once

#include "foundation/LogScope.h"

#include <string>

// The scope of a command's Execute and Send: the log context "VQSV" with the
// operation's name ("CAddUserCmd::Send"), which is also written as a verbose
// line.
class CCmdLogScope {
public:
    explicit CCmdLogScope(const std::string& name) : m_scope(LOG_SOURCE_VQSV, name) {
        VSM_LOG(LOG_LEVEL_VERBOSE, name);
    }

private:
    CLogScope m_scope;
};

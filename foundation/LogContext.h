#pragma once

#include "foundation/LogTypes.h"
#include "platform/Export.h"

#include <string>

// One log scope: the source area and the Class::Method name that every entry
// written inside it carries. A copy is made to be pushed, and pops itself from
// its thread's stack when it goes.
class VSM_EXPORT CLogContext {
public:
    CLogContext();
    CLogContext(const CLogContext& other);
    CLogContext& operator=(const CLogContext&) = delete;
    ~CLogContext();

    void SetSource(int32_t source) { m_source = source; }
    int32_t GetSource() const { return m_source; }
    void SetFunctionName(const std::string& name) { m_functionName = name; }
    std::string GetFunctionName() const { return m_functionName; }

    void MarkPopped() { m_popped = true; }

private:
    int32_t m_source = LOG_SOURCE_UNKNOWN;
    std::string m_functionName = "UNKNOWN_SOURCE";
    bool m_pushed = false;
    bool m_popped = false;
};

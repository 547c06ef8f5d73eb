#pragma once

#include "foundation/LogTypes.h"
#include "platform/Export.h"

#include <string>

// One log scope: the source area and the Class::Method name that every entry
// written inside it carries. A context made to be pushed pops itself from its
// thread's stack when it goes.
class VSM_EXPORT CLogContext {
public:
    CLogContext();
    // A scope's context, to be pushed. The name is not copied: it must outlive
    // the context (a literal, or text the caller keeps for the scope's life),
    // so that opening a scope allocates nothing.
    CLogContext(int32_t source, const char* functionName)
        : m_source(source), m_functionName(functionName), m_pushed(true) {}
    // The same with a copy of the name, for names built at run time.
    CLogContext(int32_t source, std::string functionName);
    // A copy to be pushed; it keeps a copy of the name.
    CLogContext(const CLogContext& other);
    CLogContext& operator=(const CLogContext&) = delete;
    ~CLogContext() {
        if (m_pushed && !m_popped)
            PopFromLog();
    }

    void SetSource(int32_t source) { m_source = source; }
    int32_t GetSource() const { return m_source; }
    void SetFunctionName(const std::string& name) {
        m_ownedName = name;
        m_functionName = m_ownedName.c_str();
    }
    std::string GetFunctionName() const { return m_functionName; }
    // The same without a copy, for the log's header.
    const char* FunctionName() const { return m_functionName; }

    void MarkPopped() { m_popped = true; }

private:
    void PopFromLog();

    int32_t m_source = LOG_SOURCE_UNKNOWN;
    // The name's text when the context keeps its own.
    std::string m_ownedName;
    const char* m_functionName = "UNKNOWN_SOURCE";
    bool m_pushed = false;
    bool m_popped = false;
};

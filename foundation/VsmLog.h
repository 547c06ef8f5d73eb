#pragma once

#include "foundation/LogContext.h"
#include "foundation/LogTypes.h"
#include "foundation/RecursiveLock.h"
#include "platform/Export.h"
#include "platform/UniqueFd.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The process-wide diagnostic log: one text file of one entry per line, each a
// header naming the moment, the thread and the current scope, then the message.
// It is silent when the folder "Logs" beside the executable does not exist;
// writing never throws and never fails a caller. Each entry is one write of its
// whole line to the file, so the kernel holds every entry logged when the
// process dies, and the log starts no thread.
class VSM_EXPORT CVsmLog {
public:
    virtual ~CVsmLog();
    CVsmLog(const CVsmLog&) = delete;
    CVsmLog& operator=(const CVsmLog&) = delete;

    virtual void SetFolder(const std::string& folder);
    virtual std::string GetFolder();
    virtual uint32_t GetThreadId() = 0;
    virtual void AppendTime(std::string& text) = 0;
    virtual bool Initialize();

    bool IsOpen() const { return m_open.load(std::memory_order_acquire); }
    void Log(const std::string& message, int32_t level) noexcept;
    CLogContext* PushContext(CLogContext* context) noexcept;
    CLogContext* GetCurrentContext() noexcept;
    void PopContext(CLogContext* context) noexcept;

    // The full path of the open file; empty while closed.
    std::string GetFilePath() const { return m_filePath; }

    // The process-wide log, or null when none exists (never creates one).
    static CVsmLog* Current();

    int32_t m_level = LOG_LEVEL_VERBOSE;

protected:
    CVsmLog();
    void SetFileName(const std::string& name) { m_fileName = name; }
    // How long an entry waits for the entry lock before it is dropped.
    int32_t m_entryLockTimeoutMs = 5000;
    CRecursiveLock& EntryLock() { return m_entryLock; }
    // Closes the log to new entries; each concrete log's destructor calls it
    // first.
    void Close() noexcept;

private:
    using ContextStack = std::vector<CLogContext*>;
    ContextStack* ThreadStack();
    bool OpenFile();
    void AppendHeader(std::string& entry, const CLogContext& context, int32_t level);

    std::atomic<bool> m_open{false};
    std::string m_folder;
    vsm::platform::UniqueFd m_file;
    std::string m_fileName = "Vesmar.log";
    std::string m_filePath;
    uint32_t m_headerFlags = LOG_HEADER_DEFAULT;
    // Guards the table of stacks and the default context; each thread touches
    // only its own stack afterwards.
    std::mutex m_stacksMutex;
    std::map<uint32_t, std::unique_ptr<ContextStack>> m_stacks;
    std::unique_ptr<CLogContext> m_defaultContext;
    // Held only across the write of a line built beforehand, so that entries
    // of several threads never interleave within a line.
    CRecursiveLock m_entryLock;
    // Log calls past their open test, which Close waits for.
    std::atomic<int32_t> m_entriesUnderWay{0};
};

// The process-wide log, created and initialised on first use.
VSM_EXPORT CVsmLog* GetLog();

// The process-wide log once it is initialised, else null: set and cleared only
// by the log itself. Not exported: each deliverable keeps its own.
extern std::atomic<CVsmLog*> g_readyProcessLog;

// The process-wide log when it is open, else null; creates it on first use as
// GetLog does. In line: scopes ask on every call, and a closed log is what
// hosts live with.
inline CVsmLog* GetOpenLog() {
    CVsmLog* log = g_readyProcessLog.load(std::memory_order_acquire);
    if (!log)
        log = GetLog();
    return log->IsOpen() ? log : nullptr;
}
// Deletes the process-wide log (creating it first when there is none).
VSM_EXPORT void DestroyLog();

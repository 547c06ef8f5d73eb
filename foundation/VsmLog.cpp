#include "foundation/VsmLog.h"

#include "foundation/Preferences.h"
#include "foundation/VsmLogWin.h"
#include "platform/Clock.h"
#include "platform/Thread.h"
#include "platform/UniqueFd.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

std::atomic<CVsmLog*> g_readyProcessLog{nullptr};

namespace {

// The log registers itself while it is built, as scopes expect; GetLog hands it
// out only once it is initialised (g_readyProcessLog), so no thread meets a
// half-built object.
std::atomic<CVsmLog*> g_processLog{nullptr};
std::mutex g_processLogMutex;
// Counts the logs destroyed, so that no thread takes a stack remembered from
// a log that is gone for one of a new log at the same address.
std::atomic<uint64_t> g_logsDestroyed{0};

// The stack the thread last used, so that a scope's push and pop take no lock:
// the table is searched once per thread and log.
struct ThreadStackCache {
    const CVsmLog* log = nullptr;
    uint64_t logsDestroyed = 0;
    std::vector<CLogContext*>* stack = nullptr;
};
thread_local ThreadStackCache t_stackCache;

// Errors, status and warnings (and the level-less "****") are what a reader
// looks for after a failure: they go to disk at once, with all before them.
bool MustReachDiskAtOnce(int32_t level) {
    return level <= LOG_LEVEL_WARNING;
}

} // namespace

const char* LogLevelText(int32_t level) {
    static const char* const kTexts[] = {"****", "Err ", "Stat", "Warn", "Info", "Verb"};
    return level >= 0 && level <= 5 ? kTexts[level] : "****";
}

const char* LogSourceText(int32_t source) {
    static const char* const kTexts[] = {"????", "DNOT", "API ", "DMDL", "BCST",
                                         "VQSV", "SCOM", "RNDR", "UTIL"};
    return source >= 0 && source <= 8 ? kTexts[source] : "????";
}

CVsmLog::CVsmLog() {
    if (CPreferences* preferences = GetPreferences()) {
        m_level = preferences->GetLong("Logging", "Logging Level", LOG_LEVEL_VERBOSE);
        preferences->SetLong("Logging", "Logging Level", m_level);
    }
    g_processLog.store(this);
}

CVsmLog::~CVsmLog() {
    Close();
    g_logsDestroyed.fetch_add(1);
    if (m_file.is_open())
        m_file.close();
}

// Called by the most derived destructor first: a thread still logging must
// find the log closed (the test is repeated inside the entry lock) before the
// derived part that builds headers is gone.
void CVsmLog::Close() noexcept {
    CVsmLog* self = this;
    g_readyProcessLog.compare_exchange_strong(self, nullptr);
    self = this;
    g_processLog.compare_exchange_strong(self, nullptr);
    StopFlusher();
    const bool locked = m_entryLock.Lock(m_entryLockTimeoutMs);
    const bool wasOpen = m_open.exchange(false);
    if (locked) {
        if (wasOpen)
            FlushHeld();
        m_entryLock.Unlock();
    }
}

CVsmLog* CVsmLog::Current() {
    return g_processLog.load();
}

void CVsmLog::SetFolder(const std::string& folder) {
    m_folder = folder;
}

std::string CVsmLog::GetFolder() {
    return m_folder;
}

bool CVsmLog::Initialize() {
    bool opened = false;
    try {
        opened = ThreadStack() && OpenFile();
    } catch (...) {
    }
    if (g_processLog.load() == this)
        g_readyProcessLog.store(this);
    return opened;
}

bool CVsmLog::OpenFile() {
    if (IsOpen())
        return true;
    const std::tm now = vsm::platform::localTime(std::time(nullptr));
    char date[32];
    char time[32];
    std::strftime(date, sizeof date, "%y%m%d ", &now);
    std::strftime(time, sizeof time, "%H%M%S ", &now);
    std::string name = std::string(date) + time + std::to_string(GetThreadId()) + " " + m_fileName;
    if (name.size() > 260)
        name.resize(260);
    // The folder is never created: its presence is what turns logging on.
    const std::string path = m_folder + name;
    // Created private and never through a link before the stream appends to it.
    const vsm::platform::UniqueFd created(
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!created.valid())
        return false;
    m_file.open(path, std::ios::out | std::ios::app);
    if (!m_file.is_open())
        return false;
    m_filePath = path;
    m_ownerProcess = static_cast<long>(::getpid());
    try {
        StartFlusher();
    } catch (...) {
        // Without a thread to flush later, every entry is written through.
        m_flushEveryEntry.store(true);
    }
    m_open.store(true, std::memory_order_release);
    return true;
}

void CVsmLog::StartFlusher() {
    // The library never destroys its log and the program may end by exit():
    // what is still buffered then is written by this handler, and anything
    // logged after it (static destructors) is written through.
    static std::once_flag registered;
    std::call_once(registered, [] { std::atexit(&CVsmLog::FlushAtExit); });
    m_flusher.start([this] { RunFlusher(); });
}

void CVsmLog::StopFlusher() noexcept {
    {
        std::lock_guard<std::mutex> guard(m_flusherMutex);
        m_flusherStopping = true;
    }
    m_flusherWake.notify_all();
    m_flusher.join();
}

// Sleeps until an entry is left in the buffer, lets more gather for the
// bound, then puts them on disk, whether or not another entry comes.
void CVsmLog::RunFlusher() {
    vsm::platform::setCurrentThreadName("log flusher");
    std::unique_lock<std::mutex> lock(m_flusherMutex);
    while (!m_flusherStopping) {
        m_flusherWake.wait(lock, [this] { return m_flusherStopping || m_unflushed.load(); });
        if (m_flusherStopping)
            break;
        m_flusherWake.wait_for(lock, kFlushBound, [this] { return m_flusherStopping; });
        lock.unlock();
        Flush();
        lock.lock();
    }
}

void CVsmLog::FlushAtExit() noexcept {
    CVsmLog* log = g_readyProcessLog.load();
    if (!log || log->m_ownerProcess != static_cast<long>(::getpid()))
        return;
    log->m_flushEveryEntry.store(true);
    log->Flush();
}

void CVsmLog::Flush() noexcept {
    if (!IsOpen())
        return;
    if (!m_entryLock.Lock(m_entryLockTimeoutMs))
        return;
    FlushHeld();
    m_entryLock.Unlock();
}

void CVsmLog::FlushHeld() noexcept {
    try {
        m_unflushed.store(false);
        m_file.flush();
    } catch (...) {
    }
}

void CVsmLog::AppendHeader(std::string& entry, const CLogContext& context, int32_t level) {
    const size_t start = entry.size();
    try {
        if (m_headerFlags & LOG_HEADER_DATE) {
            const std::time_t second = std::time(nullptr);
            if (second != m_dateSecond) {
                const std::tm now = vsm::platform::localTime(second);
                char date[32];
                std::strftime(date, sizeof date, "%y-%m-%d", &now);
                m_dateText = date;
                m_dateSecond = second;
            }
            entry += m_dateText;
            entry += ", ";
        }
        if (m_headerFlags & LOG_HEADER_TIME) {
            AppendTime(entry);
            entry += ", ";
        }
        if (m_headerFlags & LOG_HEADER_THREAD) {
            char thread[16];
            std::snprintf(thread, sizeof thread, "%u, ", static_cast<unsigned>(GetThreadId()));
            entry += thread;
        }
        if (m_headerFlags & LOG_HEADER_SOURCE) {
            entry += LogSourceText(context.GetSource());
            entry += ", ";
        }
        if (m_headerFlags & LOG_HEADER_LEVEL) {
            entry += LogLevelText(level);
            entry += ", ";
        }
        if (m_headerFlags & LOG_HEADER_FUNCTION) {
            entry += context.FunctionName();
            entry += ", ";
        }
    } catch (...) {
        entry.resize(start);
        entry += "ERROR FORMATTING HEADER, ";
    }
}

void CVsmLog::Log(const std::string& message, int32_t level) noexcept {
    if (!IsOpen())
        return;
    if (!m_entryLock.Lock(m_entryLockTimeoutMs))
        return;
    try {
        if (IsOpen()) {
            std::string& entry = m_entry;
            entry.assign(1, '\n');
            AppendHeader(entry, *GetCurrentContext(), level);
            entry.reserve(entry.size() + message.size() + 8);
            size_t from = 0;
            for (size_t at = message.find_first_of("\r\n"); at != std::string::npos;
                 at = message.find_first_of("\r\n", from)) {
                entry.append(message, from, at - from);
                entry += message[at] == '\r' ? "\\r" : "\\n";
                from = at + 1;
            }
            entry.append(message, from, std::string::npos);
            m_file.write(entry.data(), static_cast<std::streamsize>(entry.size()));
            if (MustReachDiskAtOnce(level) || m_flushEveryEntry.load(std::memory_order_relaxed))
                FlushHeld();
            else if (!m_unflushed.exchange(true)) {
                std::lock_guard<std::mutex> guard(m_flusherMutex);
                m_flusherWake.notify_one();
            }
            // A rare huge entry does not keep its memory.
            if (entry.capacity() > 65536)
                std::string().swap(entry);
        }
    } catch (...) {
    }
    m_entryLock.Unlock();
}

CVsmLog::ContextStack* CVsmLog::ThreadStack() {
    if (t_stackCache.log == this && t_stackCache.logsDestroyed == g_logsDestroyed.load())
        return t_stackCache.stack;
    const uint32_t thread = GetThreadId();
    std::lock_guard<std::mutex> guard(m_stacksMutex);
    if (!m_defaultContext)
        m_defaultContext = std::make_unique<CLogContext>();
    auto& stack = m_stacks[thread];
    if (!stack)
        stack = std::make_unique<ContextStack>();
    t_stackCache = {this, g_logsDestroyed.load(), stack.get()};
    return stack.get();
}

CLogContext* CVsmLog::PushContext(CLogContext* context) noexcept {
    try {
        ContextStack* stack = ThreadStack();
        stack->push_back(context);
        return context;
    } catch (...) {
        return nullptr;
    }
}

CLogContext* CVsmLog::GetCurrentContext() noexcept {
    try {
        ContextStack* stack = ThreadStack();
        if (!stack->empty())
            return stack->back();
    } catch (...) {
    }
    std::lock_guard<std::mutex> guard(m_stacksMutex);
    return m_defaultContext.get();
}

void CVsmLog::PopContext(CLogContext* context) noexcept {
    try {
        ContextStack* stack = ThreadStack();
        if (!stack->empty() && stack->back() == context) {
            stack->pop_back();
            context->MarkPopped();
        }
    } catch (...) {
    }
}

CVsmLog* GetLog() {
    if (CVsmLog* log = g_readyProcessLog.load())
        return log;
    std::lock_guard<std::mutex> guard(g_processLogMutex);
    if (CVsmLog* log = g_readyProcessLog.load())
        return log;
    auto* log = new CVsmLogWin();
    log->Initialize();
    return log;
}

void DestroyLog() {
    delete GetLog();
}

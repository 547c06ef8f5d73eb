#include "foundation/VsmLog.h"

#include "foundation/Preferences.h"
#include "foundation/VsmLogWin.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/UniqueFd.h"

#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <thread>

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

// Each thread builds its entries in a buffer of its own, outside the entry
// lock, and keeps its date text, made again only when the second changes.
struct ThreadEntry {
    std::string line;
    std::time_t dateSecond = -1;
    std::string dateText;
};
thread_local ThreadEntry t_entry;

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
}

// Called by the most derived destructor first: a thread still logging must
// find the log closed, and a line being built (which asks the derived part
// for its time) must be written, before that part and the file are gone.
void CVsmLog::Close() noexcept {
    CVsmLog* self = this;
    g_readyProcessLog.compare_exchange_strong(self, nullptr);
    self = this;
    g_processLog.compare_exchange_strong(self, nullptr);
    m_open.store(false);
    while (m_entriesUnderWay.load() != 0)
        std::this_thread::yield();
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
    // Created private and never through a link; every write appends.
    vsm::platform::UniqueFd file(
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file.valid())
        return false;
    m_file = std::move(file);
    m_filePath = path;
    m_open.store(true, std::memory_order_release);
    return true;
}

void CVsmLog::AppendHeader(std::string& entry, const CLogContext& context, int32_t level) {
    const size_t start = entry.size();
    try {
        if (m_headerFlags & LOG_HEADER_DATE) {
            const std::time_t second = std::time(nullptr);
            if (second != t_entry.dateSecond) {
                const std::tm now = vsm::platform::localTime(second);
                char date[32];
                std::strftime(date, sizeof date, "%y-%m-%d", &now);
                t_entry.dateText = date;
                t_entry.dateSecond = second;
            }
            entry += t_entry.dateText;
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
    struct UnderWay {
        std::atomic<int32_t>& count;
        explicit UnderWay(std::atomic<int32_t>& c) : count(c) { count.fetch_add(1); }
        ~UnderWay() { count.fetch_sub(1); }
    } underWay(m_entriesUnderWay);
    // Closed meanwhile: Close may have stopped waiting for this entry.
    if (!IsOpen())
        return;
    try {
        // The line is built first, so that the lock covers one write only.
        std::string& entry = t_entry.line;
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
        if (m_entryLock.Lock(m_entryLockTimeoutMs)) {
            vsm::platform::writeAll(m_file.get(), entry.data(), entry.size());
            m_entryLock.Unlock();
        }
        // A rare huge entry does not keep its memory.
        if (entry.capacity() > 65536)
            std::string().swap(entry);
    } catch (...) {
    }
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

#include "foundation/VsmLog.h"

#include "foundation/Preferences.h"
#include "foundation/VsmLogWin.h"
#include "platform/Clock.h"
#include "platform/UniqueFd.h"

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
    g_logsDestroyed.fetch_add(1);
    CVsmLog* self = this;
    g_readyProcessLog.compare_exchange_strong(self, nullptr);
    self = this;
    g_processLog.compare_exchange_strong(self, nullptr);
    if (m_file.is_open())
        m_file.close();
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
    m_open.store(true, std::memory_order_release);
    return true;
}

std::string CVsmLog::BuildHeader(const CLogContext& context, int32_t level) {
    std::string header;
    try {
        if (m_headerFlags & LOG_HEADER_DATE) {
            const std::tm now = vsm::platform::localTime(std::time(nullptr));
            char date[32];
            std::strftime(date, sizeof date, "%y-%m-%d", &now);
            header += date;
            header += ", ";
        }
        if (m_headerFlags & LOG_HEADER_TIME) {
            AppendTime(header);
            header += ", ";
        }
        if (m_headerFlags & LOG_HEADER_THREAD)
            header += std::to_string(GetThreadId()) + ", ";
        if (m_headerFlags & LOG_HEADER_SOURCE)
            header += std::string(LogSourceText(context.GetSource())) + ", ";
        if (m_headerFlags & LOG_HEADER_LEVEL)
            header += std::string(LogLevelText(level)) + ", ";
        if (m_headerFlags & LOG_HEADER_FUNCTION)
            header += context.GetFunctionName() + ", ";
    } catch (...) {
        header = "ERROR FORMATTING HEADER, ";
    }
    return header;
}

void CVsmLog::Log(const std::string& message, int32_t level) noexcept {
    if (!IsOpen())
        return;
    if (!m_entryLock.Lock(m_entryLockTimeoutMs))
        return;
    try {
        if (IsOpen()) {
            std::string entry = "\n";
            entry += BuildHeader(*GetCurrentContext(), level);
            entry.reserve(entry.size() + message.size());
            for (char c : message) {
                if (c == '\r')
                    entry += "\\r";
                else if (c == '\n')
                    entry += "\\n";
                else
                    entry += c;
            }
            m_file << entry;
            m_file.flush();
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

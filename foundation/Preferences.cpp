#include "foundation/Preferences.h"

#include "foundation/LogTypes.h"
#include "foundation/VsmLog.h"
#include "foundation/WinPreferences.h"

#include <atomic>
#include <memory>
#include <mutex>

const char* LibraryPreferencesRoot() {
    return "Software\\Vesmar Network\\VesmarControl\\2.7\\";
}

const char* PreferencesRoot() {
#ifdef VSM_CONTROL_BUILD
    return "Software\\Vesmar Network\\VesmarDelivery\\1.2\\";
#else
    return LibraryPreferencesRoot();
#endif
}

namespace {

// The process-wide store. A database that cannot be opened (damaged, or busy
// past its time-out at first use) is tried again at the next use rather than
// given up for the process's life; the user is told once that preferences
// cannot be kept, as soon as there is a log to tell it in.
class CProcessPreferences {
public:
    CPreferences* Get() {
        if (CPreferences* store = m_ready.load(std::memory_order_acquire)) [[likely]]
            return store;
        CVsmLog* tell = nullptr;
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            if (!m_store) {
                try {
                    auto candidate = std::make_unique<CWinPreferences>(
                        vsm::platform::Registry::defaultDatabasePath(), PreferencesRoot());
                    if (candidate->IsUsable())
                        m_store = std::move(candidate);
                    else
                        m_openFault = candidate->Fault();
                } catch (...) {
                    m_openFault = vsm::platform::RegistryFault::Failing;
                }
            }
            if (m_store) {
                m_ready.store(m_store.get(), std::memory_order_release);
                return m_store.get();
            }
            // The log reads its own level from this store while it is being
            // made: only a log already open can carry the word.
            CVsmLog* log = CVsmLog::Current();
            if (!m_told && log && log->IsOpen()) {
                m_told = true;
                tell = log;
            }
        }
        // Outside the lock: writing the line may ask for the store again.
        if (tell)
            tell->Log("Preferences cannot be kept: " + Problem() +
                          "; it is tried again at its next use",
                      LOG_LEVEL_ERROR);
        return nullptr;
    }

    std::string Problem() {
        vsm::platform::RegistryFault fault = vsm::platform::RegistryFault::None;
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            fault = m_store ? m_store->Fault() : m_openFault;
        }
        std::string path;
        try {
            path = vsm::platform::Registry::defaultDatabasePath();
        } catch (const std::exception&) {
            path = "registry.db in the Vesmar home folder";
        }
        return DescribePreferenceStoreFault(fault, path);
    }

private:
    std::mutex m_mutex;
    vsm::platform::RegistryFault m_openFault = vsm::platform::RegistryFault::None;
    std::unique_ptr<CWinPreferences> m_store;
    std::atomic<CPreferences*> m_ready{nullptr};
    bool m_told = false;
};

CProcessPreferences& ProcessPreferences() {
    static CProcessPreferences preferences;
    return preferences;
}

} // namespace

CPreferences* GetPreferences() {
    return ProcessPreferences().Get();
}

std::string PreferencesProblem() {
    // The store is tried once more: its fault is this moment's.
    GetPreferences();
    return ProcessPreferences().Problem();
}

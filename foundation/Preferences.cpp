#include "foundation/Preferences.h"

#include "foundation/WinPreferences.h"

#include <memory>
#include <mutex>

const char* PreferencesRoot() {
#ifdef VSM_CONTROL_BUILD
    return "Software\\Vesmar Network\\VesmarDelivery\\1.2\\";
#else
    return "Software\\Vesmar Network\\VesmarControl\\2.7\\";
#endif
}

CPreferences* GetPreferences() {
    static std::unique_ptr<CWinPreferences> store;
    static std::once_flag once;
    std::call_once(once, [] {
        try {
            auto candidate = std::make_unique<CWinPreferences>(
                vsm::platform::Registry::defaultDatabasePath(), PreferencesRoot());
            if (candidate->IsUsable())
                store = std::move(candidate);
        } catch (...) {
        }
    });
    return store.get();
}

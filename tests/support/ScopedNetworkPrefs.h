#pragma once

#include "transport/NetworkPrefs.h"

#include <memory>
#include <string>
#include <utility>

namespace vsm::test {

// The network preferences for one scope: a test scales time-outs and retries
// down through it, and every value is put back when the scope ends, whatever
// the test changed.
class ScopedNetworkPrefs {
public:
    ScopedNetworkPrefs() : ScopedNetworkPrefs(GetNetworkPrefs()) {}
    // Another set, such as the library's (GetLibraryNetworkPrefs).
    explicit ScopedNetworkPrefs(std::shared_ptr<CNetworkPrefs> prefs)
        : m_prefs(std::move(prefs)), m_saved(m_prefs->FormatText()) {}
    ~ScopedNetworkPrefs() { m_prefs->LoadText(m_saved); }
    ScopedNetworkPrefs(const ScopedNetworkPrefs&) = delete;
    ScopedNetworkPrefs& operator=(const ScopedNetworkPrefs&) = delete;

    CNetworkPrefs* operator->() const { return m_prefs.get(); }

private:
    std::shared_ptr<CNetworkPrefs> m_prefs;
    std::string m_saved;
};

} // namespace vsm::test

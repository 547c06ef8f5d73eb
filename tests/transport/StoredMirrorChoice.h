#pragma once

// A session assigned to a loopback cache mirror in the user's stored
// configurations, as the user's choice at an earlier join would have left it:
// posts and media downloads look the session's configuration up there.
#include "transport/CacheMirrorPrefs.h"

#include <cstdint>
#include <memory>
#include <string>

namespace vsm::test {

inline constexpr const char* kMirrorConfig = "Loopback mirror";
inline constexpr const char* kMirrorUser = "duo";
inline constexpr const char* kMirrorPassword = "mirror pw";

// Assigns the session to a configuration of the mirror at server
// ("127.0.0.1:port"); "-" removes that configuration.
inline void StoreMirrorChoice(int32_t session, const std::string& server) {
    ReleaseCacheMirrorPrefs();
    const std::shared_ptr<CCacheMirrorPrefs> prefs = GetCacheMirrorPrefs();
    prefs->RemoveConfig(kMirrorConfig);
    if (server != "-") {
        const std::shared_ptr<CCacheMirrorConfig> config = prefs->AddConfig(kMirrorConfig);
        config->SetServer(server);
        config->SetUserName(kMirrorUser);
        config->SetPassword(kMirrorPassword);
        config->AddSession(session, "Project : Session");
    }
    prefs->Save();
    ReleaseCacheMirrorPrefs();
}

} // namespace vsm::test

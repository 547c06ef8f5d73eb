#pragma once

#include <cstdint>
#include <string>

// The cache-mirror configurations and the active mirror, as the server
// communication uses them when it chooses a session's mirror. A configuration
// is an opaque handle owned by the configuration store; "WAN Sessions" is the
// configuration that means: no mirror. Until the store installs itself, there
// are no configurations and nothing is ever mirrored.
class ICacheMirrorChoice {
public:
    using Config = void*;

    virtual ~ICacheMirrorChoice() = default;
    // Clears the active mirror and reads the stored configurations again.
    virtual void Reload() = 0;
    virtual Config FindConfigForSession(int32_t sessionId) = 0;
    // Null when the user is to be asked.
    virtual Config GetDefaultConfig() = 0;
    virtual bool IsWanSessions(Config config) = 0;
    // Adds the session under the label (replacing an earlier one) and saves.
    virtual void AddSessionAndSave(Config config, int32_t sessionId, const std::string& label) = 0;
    virtual void SetActive(Config config) = 0;
    virtual void SetMirrorFolders(const std::string& projectFolder,
                                  const std::string& sessionFolder) = 0;
};

// The installed store, or one without configurations.
ICacheMirrorChoice& CacheMirrorChoice();
// Installs a store (null restores the empty one); the caller keeps ownership.
void SetCacheMirrorChoice(ICacheMirrorChoice* choice);

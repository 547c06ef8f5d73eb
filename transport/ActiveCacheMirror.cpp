/*
 * Keeps one process-wide record of the mirror in use and its two folder names behind a single
 * mutex, and picks the configuration for a session being joined. The getters return copies made
 * under the lock, so a reader's configuration stays alive when another thread sets a new one.
 * ChooseForJoin works on the preference store alone: making its result the active mirror takes a
 * separate SetActiveCacheMirror call.
 */
#include "transport/ActiveCacheMirror.h"

#include "transport/CacheMirrorPrefs.h"

#include <mutex>

namespace {

struct ActiveMirror {
    std::mutex mutex;
    std::shared_ptr<CCacheMirrorConfig> config;
    std::string projectFolder;
    std::string sessionFolder;
};

// The static is built once, on the first call, even when several threads arrive together.
ActiveMirror& Active() {
    static ActiveMirror active;
    return active;
}

} // namespace

std::shared_ptr<CCacheMirrorConfig>
SetActiveCacheMirror(std::shared_ptr<CCacheMirrorConfig> config) {
    std::lock_guard lock(Active().mutex);
    Active().config = std::move(config);
    return Active().config;
}

std::shared_ptr<CCacheMirrorConfig> GetActiveCacheMirror() {
    std::lock_guard lock(Active().mutex);
    return Active().config;
}

void SetMirrorFolders(const std::string& projectFolder, const std::string& sessionFolder) {
    std::lock_guard lock(Active().mutex);
    Active().projectFolder = projectFolder;
    Active().sessionFolder = sessionFolder;
}

std::string GetMirrorProjectFolder() {
    std::lock_guard lock(Active().mutex);
    return Active().projectFolder;
}

std::string GetMirrorSessionFolder() {
    std::lock_guard lock(Active().mutex);
    return Active().sessionFolder;
}

std::string MirrorFolderName(const std::string& name, const std::string& creator) {
    return name + "(" + creator + ")";
}

namespace vsm::mirror {

std::shared_ptr<CCacheMirrorConfig> LookUpSessionConfig(int32_t session) {
    // Without the release, GetCacheMirrorPrefs would hand back the instance already loaded.
    ReleaseCacheMirrorPrefs();
    const auto prefs = GetCacheMirrorPrefs();
    return prefs ? prefs->FindConfigForSession(session) : nullptr;
}

bool IsMirrored(const std::shared_ptr<CCacheMirrorConfig>& config) {
    return config && !config->IsWanSessions();
}

std::shared_ptr<CCacheMirrorConfig> ChooseForJoin(int32_t session, const std::string& project,
                                                  const std::string& sessionName,
                                                  const std::function<void()>& ask) {
    std::shared_ptr<CCacheMirrorConfig> config = LookUpSessionConfig(session);
    std::shared_ptr<CCacheMirrorPrefs> prefs = GetCacheMirrorPrefs();
    if (!prefs)
        return nullptr;
    if (config)
        return config;
    {
        config = prefs->GetDefaultConfig();
        // A default name that is set keeps the user from being asked.
        if (!config && prefs->DefaultName().empty() && ask) {
            ask();
            config = LookUpSessionConfig(session);
            // The lookup above replaced the store instance; saving through the old one would write
            // its outdated records over the dialog's.
            prefs = GetCacheMirrorPrefs();
        }
        if (!config || !prefs)
            return nullptr;
    }
    config->AddSession(session, project + " : " + sessionName);
    prefs->Save();
    return config;
}

} // namespace vsm::mirror

#pragma once

#include "transport/CacheMirrorConfig.h"

#include <functional>
#include <memory>
#include <string>

// The configuration that mirrors the current session, and the session's two
// folder names on the mirror ("project(creator)", "session(creator)"). The
// facade writes them while the transfer transactions read them, so every
// access is guarded.
std::shared_ptr<CCacheMirrorConfig>
SetActiveCacheMirror(std::shared_ptr<CCacheMirrorConfig> config);
std::shared_ptr<CCacheMirrorConfig> GetActiveCacheMirror();
void SetMirrorFolders(const std::string& projectFolder, const std::string& sessionFolder);
std::string GetMirrorProjectFolder();
std::string GetMirrorSessionFolder();
// "name(creator)", the form of both folder names.
std::string MirrorFolderName(const std::string& name, const std::string& creator);

// The session rules, for the facade. Each choice first reloads the store so
// that it sees what the dialogs saved last.
namespace vsm::mirror {

// The session's configuration after a reload, or null; a session is mirrored
// when it has one that is not "WAN Sessions".
std::shared_ptr<CCacheMirrorConfig> LookUpSessionConfig(int32_t session);
bool IsMirrored(const std::shared_ptr<CCacheMirrorConfig>& config);

// The choice of a join: the session's configuration, else the default one,
// else whatever the user chose (ask returns after the dialog saved its
// choice); a configuration found or chosen gets the session under the label
// "project : session" and the store is saved. Null: not mirrored this time.
std::shared_ptr<CCacheMirrorConfig> ChooseForJoin(int32_t session, const std::string& project,
                                                  const std::string& sessionName,
                                                  const std::function<void()>& ask);

} // namespace vsm::mirror

// Joining a session: the status record, the session's subscriptions, its key
// and its cache mirror.
#include "transport/ServerCommunication.h"

#include "foundation/LogScope.h"
#include "foundation/VsmSessionInfo.h"
#include "persistence/PrefCipher.h"
#include "persistence/Status.h"
#include "rendering/ProgressHandler.h"
#include "transport/CacheMirrorChoice.h"
#include "transport/FacadeHooks.h"
#include "transport/IVqsControlServicesEvents.h"

#include <cstring>
#include <exception>

namespace {

// Stored in place of a key, this text counts as having no key at all.
constexpr const char* kRefusedKey = "CANCEL";

} // namespace

// Takes ownership of the session record; a null record returns before anything is changed. Session
// id 0 means no session: the consumers are removed and the status record is overwritten, but
// neither a mirror nor a key is looked up.
void CServerCommunication::OnSessionJoined(std::unique_ptr<CVsmSessionInfo> info,
                                           const CId& projectId, bool sorvane, const char* key) {
    CLogScope scope(LOG_SOURCE_SCOM, "CServerCommunication::OnSessionJoined");
    if (!info)
        return;
    CStatus* status = CStatus::GetStatus();
    // The caller's flag counts only when the status record has it set too.
    if (!status->GetSorvane())
        sorvane = false;
    const SessionInfoData& data = info->Data();
    const int32_t sessionId = data.sessionId;
    // The status record is filled first because the mirror and key steps below read the session id
    // back from it rather than taking it as a parameter.
    status->SetSessionId(sessionId);
    status->SetProjectId(data.projectId);
    status->SetSessionName(data.sessionName);
    status->SetProjectName(data.projectName);
    status->SetCreatorName(data.creatorName);
    status->SetProjectCreatorName(data.projectCreatorName);
    if (sessionId == 0)
        m_nSessionVersion = 0;
    try {
        // The earlier session's consumers go before new ones are added, and the flag is set only
        // once adding them has returned without throwing.
        RemoveSessionConsumers();
        if (sessionId > 0) {
            AddSessionConsumers(sessionId);
            m_bSessionConsumersAdded = true;
        }
        UnsubscribeSessionUpdates();
    } catch (...) {
        // An exception skips the rest of the block above but does not stop the join: mirror, key
        // and sink are still handled.
        VSM_LOG(LOG_LEVEL_ERROR, "Big problem");
    }
    // A null key becomes empty text, which QuerySessionKey takes as no check value given.
    const std::string keyText = key ? key : "";
    if (sessionId != 0) {
        if (sorvane)
            JoinCacheMirrorChoice(*info);
        else
            m_bUseCacheMirror = false;
        QuerySessionKey(keyText);
    }
    if (status->GetMode() == APP_MODE_COLLABORATION) {
        // Project "Alpha" with session "Take 2" gives "Alpha:  Take 2".
        std::string title = "No Current Session";
        if (sessionId != 0)
            title = std::string(data.projectName) + ":  " + data.sessionName;
        CProgressHandler::GetInstance()->AddIndeterminateTask(-1, title, 0, false, nullptr);
    }
    // The pointer is loaded once so that the null test and both notifications use the same sink.
    IVqsControlServicesEvents* sink = m_pEventsSink.load();
    if (!sink)
        return;
    // The sink hears of leaving before each load, also when the new id is 0.
    sink->OnSessionLeft();
    if (status->GetMode() == APP_MODE_RECEIVE_DELIVERY)
        FacadeHooks().SetDeliveryKeyText(keyText);
    // The sink gets a borrowed pointer: the record is destroyed with this method's parameter, so
    // it must not be kept.
    sink->OnSessionLoaded(info.get(), projectId, m_bKova);
}

// The sink decides whether the session is encrypted; without a sink it counts as not encrypted.
// Outside collaboration mode that answer stands and no stored key is looked at.
void CServerCommunication::QuerySessionKey(const std::string& key) {
    m_bSessionKeyOk = true;
    // No key is remembered from an earlier session.
    SetUnsavedSessionKey(GetPrefCipher(), "");
    IVqsControlServicesEvents* sink = m_pEventsSink.load();
    const bool encrypted = sink && sink->OnSessionKeyNeeded(key);
    m_bSessionEncrypted = encrypted;
    CStatus* status = CStatus::GetStatus();
    if (!encrypted || status->GetMode() != APP_MODE_COLLABORATION)
        return;
    // The unsaved key was emptied above, so text found here was set since then. It takes
    // precedence over the saved preference, which is filed under the session id as decimal text.
    std::string stored = GetUnsavedSessionKey(GetPrefCipher());
    if (stored.empty())
        stored = GetEncryptedPref(GetPrefCipher(), std::to_string(status->GetSessionId()), "");
    // Without a usable key the session is handled as not encrypted. The key is marked bad only if
    // a check value came with the session; with an empty one m_bSessionKeyOk stays true.
    if (stored.empty() || stored == kRefusedKey) {
        m_bSessionEncrypted = false;
        if (!key.empty())
            m_bSessionKeyOk = false;
    }
    // Wipes the key text before its memory is released; a plain memset there could be optimised
    // away.
    explicit_bzero(stored.data(), stored.size());
}

// Starts with the mirror in use and clears the flag on each path that ends without one: a WAN
// configuration, or no configuration after the user was asked.
void CServerCommunication::JoinCacheMirrorChoice(const CVsmSessionInfo& info) {
    const SessionInfoData& data = info.Data();
    const std::string project = data.projectName;
    const std::string session = data.sessionName;
    // Project "Alpha" created by "kim" gives the folder "Alpha(kim)"; the session folder is formed
    // alike.
    const std::string projectFolder = project + "(" + data.projectCreatorName + ")";
    const std::string sessionFolder = session + "(" + data.creatorName + ")";
    ICacheMirrorChoice& mirrors = CacheMirrorChoice();
    m_bUseCacheMirror = true;
    mirrors.Reload();
    ICacheMirrorChoice::Config config =
        mirrors.FindConfigForSession(CStatus::GetStatus()->GetSessionId());
    if (config) {
        if (mirrors.IsWanSessions(config)) {
            m_bUseCacheMirror = false;
        } else {
            mirrors.SetActive(config);
            mirrors.SetMirrorFolders(projectFolder, sessionFolder);
        }
        return;
    }
    config = mirrors.GetDefaultConfig();
    if (!config) {
        // No default: the user chooses.
        if (IVqsControlServicesEvents* sink = m_pEventsSink.load())
            sink->OnCacheMirrorConfigNeeded(data.sessionId, project, session);
        // Read again, since the choice may have been stored while the sink was being called.
        mirrors.Reload();
        if (!mirrors.FindConfigForSession(data.sessionId))
            m_bUseCacheMirror = false;
        return;
    }
    // The session is recorded under the default before the WAN test, so this happens whether or
    // not a mirror is used.
    mirrors.AddSessionAndSave(config, data.sessionId, project + " : " + session);
    if (mirrors.IsWanSessions(config)) {
        m_bUseCacheMirror = false;
        return;
    }
    mirrors.SetActive(config);
    mirrors.SetMirrorFolders(projectFolder, sessionFolder);
}

// Tells the sink first and reloads afterwards, so that a configuration changed during the call is
// the one found. Returns that configuration, or null when the session has none.
void* CServerCommunication::FireOnCacheMirrorError(int32_t error) {
    const int32_t sessionId = CStatus::GetStatus()->GetSessionId();
    if (IVqsControlServicesEvents* sink = m_pEventsSink.load())
        sink->OnCacheMirrorError(error, sessionId);
    ICacheMirrorChoice& mirrors = CacheMirrorChoice();
    mirrors.Reload();
    ICacheMirrorChoice::Config config = mirrors.FindConfigForSession(sessionId);
    if (!config) {
        m_bUseCacheMirror = false;
        return nullptr;
    }
    // Unlike on joining, a WAN configuration is still made active and returned; only the flag is
    // cleared.
    if (mirrors.IsWanSessions(config))
        m_bUseCacheMirror = false;
    mirrors.SetActive(config);
    return config;
}

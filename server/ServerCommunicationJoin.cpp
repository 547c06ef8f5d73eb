// Joining a session: the status record, the session's subscriptions, its key
// and its cache mirror.
#include "server/ServerCommunication.h"

#include "foundation/LogScope.h"
#include "foundation/VsmSessionInfo.h"
#include "persistence/PrefCipher.h"
#include "persistence/Status.h"
#include "progress/ProgressHandler.h"
#include "server/FacadeHooks.h"
#include "transactions/ServerTxn.h"
#include "transactions/TxnHandler.h"
#include "transport/ActiveCacheMirror.h"
#include "transport/IVqsControlServicesEvents.h"

#include <cstring>
#include <exception>

namespace {

constexpr const char* kRefusedKey = "CANCEL";

// The running join's transaction was disconnected (its logon's work ended).
bool JoinDisconnected() {
    CTxnHandler* handler = GetTxnHandler();
    CServerTxn* running = handler ? handler->GetCurrentTxn() : nullptr;
    return running && running->IsDisconnected();
}

} // namespace

void CServerCommunication::OnSessionJoined(std::unique_ptr<CVsmSessionInfo> info,
                                           const CId& projectId, bool sorvane, const char* key) {
    CLogScope scope(LOG_SOURCE_SCOM, "CServerCommunication::OnSessionJoined");
    if (!info)
        return;
    // Once logged off, what the join would still ask or report belongs to no
    // logon: a log-off under way, one that disconnected the join, or one that
    // came and went while the join waited.
    const uint64_t logoffs = m_nLogoffs.load();
    const auto loggedOff = [&] {
        return m_bLoggingOff || logoffs != m_nLogoffs || (JoinDisconnected() && !m_bLoggedOn);
    };
    if (loggedOff())
        return;
    CStatus* status = CStatus::GetStatus();
    if (!status->GetSorvane())
        sorvane = false;
    const SessionInfoData& data = info->Data();
    const int32_t sessionId = data.sessionId;
    status->SetSessionId(sessionId);
    status->SetProjectId(data.projectId);
    status->SetSessionName(data.sessionName);
    status->SetProjectName(data.projectName);
    status->SetCreatorName(data.creatorName);
    status->SetProjectCreatorName(data.projectCreatorName);
    if (sessionId == 0)
        m_nSessionVersion = 0;
    try {
        RemoveSessionConsumers();
        if (sessionId > 0)
            m_bSessionConsumersAdded = AddSessionConsumers(sessionId);
        UnsubscribeSessionUpdates();
    } catch (...) {
        VSM_LOG(LOG_LEVEL_ERROR, "Big problem");
    }
    // The subscriptions and the user's answers below can each outlast a
    // log-off.
    if (loggedOff())
        return;
    const std::string keyText = key ? key : "";
    if (sessionId != 0) {
        if (sorvane)
            JoinCacheMirrorChoice(*info);
        else
            m_bUseCacheMirror = false;
        QuerySessionKey(keyText);
        if (loggedOff())
            return;
    }
    if (status->GetMode() == APP_MODE_COLLABORATION) {
        std::string title = "No Current Session";
        if (sessionId != 0)
            title = std::string(data.projectName) + ":  " + data.sessionName;
        CProgressHandler::GetInstance()->AddIndeterminateTask(-1, title, 0, false, nullptr);
    }
    IVqsControlServicesEvents* sink = m_pEventsSink.load();
    if (!sink)
        return;
    sink->OnSessionLeft();
    if (status->GetMode() == APP_MODE_RECEIVE_DELIVERY)
        FacadeHooks().SetDeliveryKeyText(keyText);
    sink->OnSessionLoaded(info.get(), projectId, m_bKova);
}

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
    std::string stored = GetUnsavedSessionKey(GetPrefCipher());
    if (stored.empty())
        stored = GetEncryptedPref(GetPrefCipher(), std::to_string(status->GetSessionId()), "");
    if (stored.empty() || stored == kRefusedKey) {
        m_bSessionEncrypted = false;
        if (!key.empty())
            m_bSessionKeyOk = false;
    }
    explicit_bzero(stored.data(), stored.size());
}

void CServerCommunication::JoinCacheMirrorChoice(const CVsmSessionInfo& info) {
    const SessionInfoData& data = info.Data();
    m_bUseCacheMirror = true;
    SetActiveCacheMirror(nullptr);
    // Asked only when the session has no configuration and there is no
    // default; the user's choice is saved before the question returns.
    auto ask = [&] {
        if (IVqsControlServicesEvents* sink = m_pEventsSink.load())
            sink->OnCacheMirrorConfigNeeded(data.sessionId, data.projectName, data.sessionName);
    };
    const std::shared_ptr<CCacheMirrorConfig> config =
        vsm::mirror::ChooseForJoin(data.sessionId, data.projectName, data.sessionName, ask);
    if (!vsm::mirror::IsMirrored(config)) {
        m_bUseCacheMirror = false;
        return;
    }
    SetActiveCacheMirror(config);
    SetMirrorFolders(MirrorFolderName(data.projectName, data.projectCreatorName),
                     MirrorFolderName(data.sessionName, data.creatorName));
}

std::shared_ptr<CCacheMirrorConfig> CServerCommunication::FireOnCacheMirrorError(int32_t error) {
    const int32_t sessionId = CStatus::GetStatus()->GetSessionId();
    if (IVqsControlServicesEvents* sink = m_pEventsSink.load())
        sink->OnCacheMirrorError(error, sessionId);
    // The dialog may have moved the session to another configuration.
    SetActiveCacheMirror(nullptr);
    const std::shared_ptr<CCacheMirrorConfig> config = vsm::mirror::LookUpSessionConfig(sessionId);
    if (!vsm::mirror::IsMirrored(config))
        m_bUseCacheMirror = false;
    // "WAN Sessions" is made active too: it tells the transfer to give up the
    // mirror.
    return SetActiveCacheMirror(config);
}

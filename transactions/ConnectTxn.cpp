#include "transactions/ConnectTxn.h"

#include "foundation/ErrorCodes.h"
#include "foundation/LogScope.h"
#include "transport/IServerCommunication.h"
#include "transport/MessageManager.h"

#include <exception>

CConnectTxn::CConnectTxn(const std::string& host, uint16_t port) : m_host(host), m_port(port) {}

void CConnectTxn::SendRequest() {
    CLogScope scope(LOG_SOURCE_SCOM, "CConnectTxn::SendRequest");
    // Cancelled once the handler took it: nothing is connected, nobody told.
    if (EndIfCancelled())
        return;
    m_running.store(true);
    // A cancel that came before the mark left the telling to this run.
    if (EndIfCancelled())
        return;
    CMessageManager* manager = GetMessageManager();
    const bool connected = (manager && manager->IsConnected()) || Connect() == VSM_OK;
    // Cancelled while it connected: a link it made goes, and nobody hears of
    // it (a close must not find a logon or a reconnect begun after it). From
    // the decision on, a cancel comes too late.
    if (connected && !DecidePassed()) {
        if (manager)
            manager->Disconnect();
        EndIfCancelled();
        return;
    }
    if (!connected && EndIfCancelled())
        return;
    if (connected)
        DoPassed();
    else
        DoFailed(nullptr);
    SetState(COMPLETE);
}

bool CConnectTxn::DecidePassed() {
    std::lock_guard lock(m_decisionMutex);
    if (IsCancelCalled())
        return false;
    m_passed = true;
    return true;
}

bool CConnectTxn::EndIfCancelled() {
    if (!IsCancelCalled())
        return false;
    SetState(COMPLETE);
    TellCancelOver();
    return true;
}

int32_t CConnectTxn::Connect() {
    CLogScope scope(LOG_SOURCE_SCOM, "CConnectTxn::Connect");
    CMessageManager* manager = GetMessageManager();
    if (!manager)
        return VSM_E_CONNECTION;
    try {
        return manager->Connect(m_host, m_port);
    } catch (const std::exception& error) {
        VSM_LOG(LOG_LEVEL_ERROR, error.what());
    } catch (...) {
    }
    return VSM_E_CONNECTION;
}

bool CConnectTxn::ProcessResponse(CResponse*) {
    CLogScope scope(LOG_SOURCE_SCOM, "CConnectTxn::ProcessResponse");
    VSM_LOG(LOG_LEVEL_ERROR, "ERROR!  This function should NEVER be called!");
    return true;
}

bool CConnectTxn::Cancel() {
    CLogScope scope(LOG_SOURCE_SCOM, "CConnectTxn::Cancel");
    bool first = false;
    {
        std::lock_guard lock(m_decisionMutex);
        // Connected and being told: the logon or the reconnect goes on, and
        // its own end is what a log-off stops.
        if (m_passed) {
            VSM_LOG(LOG_LEVEL_WARNING, "Too late to cancel this connect");
            return false;
        }
        // Marked first: the connect the disconnect aborts fails on the
        // handler's thread, and must fail as cancelled, telling nobody.
        first = !IsCancelCalled();
        SetCancelCalled(true);
    }
    if (first) {
        if (CMessageManager* manager = GetMessageManager())
            manager->Disconnect();
    }
    // Over at once once it runs, also when its connect failed already: no
    // server is asked, so none answers, and a cancel waiting for that answer
    // (a close during a reconnect's connect) would wait its whole time-out.
    // One not yet run tells when the handler runs it.
    if (m_running.load())
        TellCancelOver();
    return true;
}

void CConnectTxn::DoPassed() {
    IServerCommunication* communication = ServerCommunication();
    if (!communication)
        return;
    if (IsExpedited())
        communication->OnReconnected();
    else
        communication->OnConnected();
}

void CConnectTxn::DoFailed(CResponse*) {
    // A cancelled connect fails because it was cancelled: nobody is told. A
    // second failure is not told either.
    if (IsCancelCalled())
        return;
    SetCancelCalled(true);
    IServerCommunication* communication = ServerCommunication();
    if (!communication)
        return;
    if (IsExpedited())
        communication->OnReconnectFailed(VSM_E_CONNECTION);
    else
        communication->FireOnLogonFailed(VSM_E_CONNECTION);
}

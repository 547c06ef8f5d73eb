#include "transport/MessageManager.h"

#include "foundation/HostAnswerDeadline.h"
#include "foundation/LogScope.h"
#include "foundation/ScopedLock.h"
#include "foundation/VsmException.h"
#include "platform/Clock.h"
#include "platform/Thread.h"
#include "transport/ClientControlMessage.h"
#include "transport/Connection.h"
#include "transport/IListener.h"
#include "transport/IServerCommunication.h"
#include "transport/NetworkPrefs.h"
#include "transport/PingMessage.h"
#include "transport/ServerControlMessage.h"
#include "transport/StreamMessage.h"

#include <algorithm>
#include <chrono>
#include <new>

namespace {

constexpr uint32_t kLongestPingWindow = 86400;

std::atomic<CMessageManager*> s_messageManager{nullptr};

} // namespace

// Takes one of the manager's locks for the scope or throws.
#define VSM_HOLD(lock) CScopedLockOrThrow held_##lock(lock, m_lockTimeoutMs, __LINE__, __FILE__)

CMessageManager* CreateMessageManager() {
    if (!s_messageManager.load())
        s_messageManager = new CMessageManager();
    return s_messageManager;
}

CMessageManager* GetMessageManager() {
    return s_messageManager;
}

void DestroyMessageManager() {
    delete s_messageManager.exchange(nullptr);
}

CMessageManager::CMessageManager() = default;

CMessageManager::~CMessageManager() {
    std::shared_ptr<IConnection> connection = EndConnectedPeriod();
    if (connection) {
        connection->AbortConnect();
        connection->Disconnect();
    }
    connection.reset();
    ReleaseRetiredConnections();
    StopPings();
}

uint32_t CMessageManager::PingSliceSeconds(uint32_t window, uint32_t slices) {
    return std::max<uint32_t>(1, window / std::max<uint32_t>(1, slices));
}

uint32_t CMessageManager::GrownPingWindow(uint32_t window, uint32_t answeredAfter,
                                          uint32_t quantum) {
    const uint64_t needed = uint64_t(answeredAfter) + quantum;
    if (needed < window)
        return window;
    return static_cast<uint32_t>(std::min<uint64_t>(needed, std::max(window, kLongestPingWindow)));
}

void CMessageManager::SetFrameLengthLimit(uint32_t limit) {
    m_frameLengthLimit = limit;
    VSM_HOLD(m_receiveLock);
    m_assembler.SetFrameLengthLimit(limit);
}

std::shared_ptr<IConnection> CMessageManager::EndConnectedPeriod() {
    std::lock_guard lock(m_linkMutex);
    ++m_generation;
    m_connected = false;
    m_lostLinkReported = true;
    return std::move(m_connection);
}

std::shared_ptr<IConnection> CMessageManager::CurrentConnection() {
    std::lock_guard lock(m_linkMutex);
    return m_connection;
}

bool CMessageManager::IsLinkUp() {
    if (!m_connected)
        return false;
    auto connection = CurrentConnection();
    return connection && connection->IsConnected();
}

void CMessageManager::ReleaseRetiredConnections() {
    std::vector<std::shared_ptr<IConnection>> retired;
    {
        std::lock_guard lock(m_linkMutex);
        auto onThisThread = [](const std::shared_ptr<IConnection>& connection) {
            return connection->IsReceiveThread();
        };
        auto keep = std::stable_partition(m_retired.begin(), m_retired.end(), onThisThread);
        retired.assign(std::make_move_iterator(keep), std::make_move_iterator(m_retired.end()));
        m_retired.erase(keep, m_retired.end());
    }
}

int32_t CMessageManager::Connect(const std::string& host, int32_t port) {
    CLogScope scope(LOG_SOURCE_SCOM, "CMessageManager::Connect");
    ReleaseRetiredConnections();
    std::shared_ptr<IConnection> connection(CreateConnection("DATA"));
    if (!connection) {
        VSM_LOG(LOG_LEVEL_ERROR, "CreateConnection failed!");
        return VSM_E_CONNECTION;
    }
    std::shared_ptr<IConnection> previous;
    uint64_t generation = 0;
    {
        std::lock_guard lock(m_linkMutex);
        previous = std::move(m_connection);
        m_connection = connection;
        generation = ++m_generation;
        m_connected = false;
        m_lostLinkReported = true;
    }
    if (previous) {
        previous->AbortConnect();
        previous->Disconnect();
    }
    previous.reset();

    {
        VSM_HOLD(m_receiveLock);
        m_assembler.Reset();
        m_assembler.SetFrameLengthLimit(m_frameLengthLimit);
        // The count of replies owed is the old link's; none comes on the new.
        std::lock_guard lock(m_replyMutex);
        m_requestsSent = 0;
        m_repliesCounted = 0;
        ++m_linksMade;
        m_reply.reset();
    }
    int32_t result = VSM_E_CONNECTION;
    try {
        result = connection->IsConnected() ? 0 : connection->Connect(host, port, 0);
        if (result == 0) {
            std::lock_guard lock(m_linkMutex);
            if (generation == m_generation) {
                // A link lost at once must still be reported: the period
                // starts before the receive thread does.
                m_lostLinkReported = false;
                m_lostToUnreadableFrame = false;
                m_connected = true;
            }
        } else {
            VSM_LOG(LOG_LEVEL_ERROR, "Failed to connect");
        }
        if (result == 0 && m_connected)
            connection->SetEventHandler(this);
        if (result == 0 && (generation != m_generation || !connection->IsConnected())) {
            VSM_LOG(LOG_LEVEL_WARNING, "Disconnected while connecting");
            result = VSM_E_CONNECTION;
        }
    } catch (...) {
        result = VSM_E_CONNECTION;
    }
    if (result != 0) {
        std::lock_guard lock(m_linkMutex);
        if (generation == m_generation) {
            m_connected = false;
            m_lostLinkReported = true;
        }
    }
    if (result != 0)
        connection->Disconnect();
    return result;
}

void CMessageManager::Disconnect() {
    CLogScope scope(LOG_SOURCE_SCOM, "CMessageManager::Disconnect");
    VSM_LOG(LOG_LEVEL_VERBOSE, "Disconnecting");
    std::shared_ptr<IConnection> connection = EndConnectedPeriod();
    if (connection) {
        // Ends a connect in progress, or one about to begin; the connecting
        // thread still holds the connection and frees it itself.
        connection->AbortConnect();
        connection->Disconnect();
        if (connection->IsReceiveThread()) {
            std::lock_guard lock(m_linkMutex);
            m_retired.push_back(std::move(connection));
        }
    }
    connection.reset();
    {
        std::lock_guard lock(m_replyMutex);
        m_replyChanged.notify_all();
    }
    VSM_HOLD(m_receiveLock);
    m_assembler.Reset();
    StopPings();
}

void CMessageManager::Send(CMessage* message) {
    CLogScope scope(LOG_SOURCE_SCOM, "CMessageManager::Send");
    if (!m_connected || !message)
        return;
    VSM_HOLD(m_sendLock);
    auto connection = CurrentConnection();
    if (!m_connected || !connection)
        return;
    if (message->Write(connection.get()) != VSM_E_SOCKET_SEND)
        return;
    VSM_LOG(LOG_LEVEL_WARNING, "Exception thrown from send");
    // The reconnect must never wait for this lock.
    const int32_t depth = m_sendLock.ReleaseAll();
    ReportLostLink();
    m_sendLock.Reacquire(depth);
}

int32_t CMessageManager::ExpectControlReply() {
    std::unique_lock lock(m_replyMutex);
    // Checked under the lock that AbandonControlWait takes after the log-off
    // began: a request either sees the log-off or has its wait abandoned.
    auto loggingOff = [] {
        IServerCommunication* communication = GetServerCommunication();
        return communication && communication->IsLoggingOff();
    };
    if (loggingOff())
        return VSM_E_CONNECTION;
    // Replies carry nothing that names their request: the server answers in
    // order, so the reply still owed to a wait that ended is let in and
    // dropped first, never taken for this request's.
    if (m_repliesCounted < m_requestsSent) {
        VSM_LOG(LOG_LEVEL_INFO, "Awaiting the reply owed to an ended wait");
        const uint64_t abandoned = m_abandonedWaits;
        // One reply is awaited at most the control-message time-out in all:
        // waits cut short for the library's answer go on with what is left.
        const int64_t now = vsm::platform::steadyMilliseconds();
        if (m_owedAwaitedFor != m_requestsSent || m_owedAwaitedOnLink != m_linksMade) {
            m_owedAwaitedFor = m_requestsSent;
            m_owedAwaitedOnLink = m_linksMade;
            m_owedAwaitedSince = now;
        }
        const int64_t giveUpAt =
            m_owedAwaitedSince + int64_t(GetNetworkPrefs()->m_cntlMsgRspTimeout) * m_secondMs;
        const int64_t timeout = WithinHostAnswer(std::max<int64_t>(giveUpAt - now, 0));
        m_replyChanged.wait_for(lock, std::chrono::milliseconds(timeout), [&] {
            return m_repliesCounted >= m_requestsSent || !IsLinkUp() ||
                   m_abandonedWaits != abandoned;
        });
        if (m_abandonedWaits != abandoned)
            return VSM_E_CANNOT_CONNECT;
        if (!IsLinkUp())
            return VSM_E_CONNECTION;
        if (m_repliesCounted < m_requestsSent && vsm::platform::steadyMilliseconds() < giveUpAt) {
            // The library's answer cannot wait for it any longer; a later
            // request waits for the rest.
            VSM_LOG(LOG_LEVEL_WARNING, "The reply owed to an ended wait is still to come");
            return VSM_E_CANNOT_CONNECT;
        }
        if (m_repliesCounted < m_requestsSent) {
            // A server that leaves a request unanswered this long has dropped
            // it; waiting on would leave every later request unanswered.
            VSM_LOG(LOG_LEVEL_WARNING, "No reply owed to an ended wait came; none is awaited");
            m_repliesCounted = m_requestsSent;
        }
        if (loggingOff())
            return VSM_E_CONNECTION;
    }
    m_reply.reset();
    // Counted before the request goes out: its reply may come at once.
    ++m_requestsSent;
    m_abandonedBeforeRequest = m_abandonedWaits;
    return 0;
}

void CMessageManager::AbandonControlWait() {
    {
        std::lock_guard lock(m_replyMutex);
        ++m_abandonedWaits;
    }
    m_replyChanged.notify_all();
}

int32_t CMessageManager::SendControlRequest(const std::vector<ConsumerEntry>& entries,
                                            uint8_t type) {
    std::unique_ptr<CClientControlMessage> request(
        new (std::nothrow) CClientControlMessage(entries, static_cast<ControlMessageType>(type)));
    if (!request)
        return VSM_E_OUT_OF_MEMORY;
    // No time left of the library's answer: a request whose reply nobody
    // waits for would only leave a reply owed.
    if (IsAnsweringHost() && WithinHostAnswer(1) == 0)
        return VSM_E_CANNOT_CONNECT;
    if (const int32_t refused = ExpectControlReply())
        return refused;
    Send(request.get());
    return WaitForResponse();
}

int32_t CMessageManager::HoldControlLock(CScopedLock& control, int32_t wait) {
    if (control.owns())
        return 0;
    if (wait < m_lockTimeoutMs) {
        // Another request holds it while the server keeps its reply: the
        // library's answer cannot wait for that.
        VSM_LOG(LOG_LEVEL_WARNING, "Another control request still waits for the server");
        return VSM_E_CANNOT_CONNECT;
    }
    throw CVsmNonFatalException(VSM_E_TIMEOUT, CVesmarId::NoId(), __LINE__, __FILE__,
                                "Acquire lock timeout");
}

int32_t CMessageManager::ControlLockWait() const {
    return static_cast<int32_t>(WithinHostAnswer(m_lockTimeoutMs));
}

int32_t CMessageManager::AddConsumers(const std::vector<ConsumerEntry>& entries) {
    CLogScope scope(LOG_SOURCE_SCOM, "CMessageManager::AddConsumers");
    const int32_t wait = ControlLockWait();
    CScopedLock control(m_controlLock, wait);
    if (const int32_t refused = HoldControlLock(control, wait))
        return refused;
    {
        VSM_HOLD(m_receiveLock);
        for (const ConsumerEntry& entry : entries) {
            m_consumers[entry.destination] = entry.listener;
            VSM_LOG(LOG_LEVEL_VERBOSE, "Adding " << entry.destination);
        }
    }
    return SendControlRequest(entries, CONTROL_ADD_CONSUMERS);
}

int32_t CMessageManager::DeleteConsumers(const std::vector<ConsumerEntry>& entries) {
    CLogScope scope(LOG_SOURCE_SCOM, "CMessageManager::DeleteConsumers");
    // Gone from the table whatever becomes of the request: nothing is handed
    // to their listeners once this returns.
    {
        VSM_HOLD(m_receiveLock);
        for (const ConsumerEntry& entry : entries) {
            if (m_consumers.erase(entry.destination) > 0)
                VSM_LOG(LOG_LEVEL_VERBOSE, "Deleting " << entry.destination);
            else
                VSM_LOG(LOG_LEVEL_WARNING, "Couldn't find " << entry.destination);
        }
    }
    const int32_t wait = ControlLockWait();
    CScopedLock control(m_controlLock, wait);
    if (const int32_t refused = HoldControlLock(control, wait))
        return refused;
    if (!IsPingThreadRunning())
        return VSM_E_CONNECTION;
    if (IServerCommunication* communication = GetServerCommunication();
        communication && communication->IsLoggingOff())
        return 0;
    return SendControlRequest(entries, CONTROL_DELETE_CONSUMERS);
}

int32_t CMessageManager::WaitForResponse() {
    CLogScope scope(LOG_SOURCE_SCOM, "CMessageManager::WaitForResponse");
    m_lastReplyMissing = false;
    if (!m_connected)
        return VSM_E_CONNECTION;
    const int64_t timeout =
        WithinHostAnswer(int64_t(GetNetworkPrefs()->m_cntlMsgRspTimeout) * m_secondMs);
    std::unique_lock lock(m_replyMutex);
    // A link the peer closes ends the wait: no reply can come on it, and a
    // reconnect under way would not hear of the loss before the time-out.
    m_replyChanged.wait_for(lock, std::chrono::milliseconds(timeout), [this] {
        return m_reply || !IsLinkUp() || m_abandonedWaits != m_abandonedBeforeRequest;
    });
    const std::unique_ptr<CServerControlMessage> reply = std::move(m_reply);
    // An abandoned wait tells nothing of the server.
    const bool abandoned = m_abandonedWaits != m_abandonedBeforeRequest;
    m_lastReplyMissing = !reply && !abandoned && IsLinkUp();
    return reply && reply->IsAccepted() ? 0 : VSM_E_CANNOT_CONNECT;
}

IListener* CMessageManager::FindConsumer(const std::string& destination) {
    VSM_HOLD(m_receiveLock);
    auto it = m_consumers.find(destination);
    return it == m_consumers.end() ? nullptr : it->second;
}

bool CMessageManager::OnReceive(const uint8_t* bytes, uint32_t length) {
    CLogScope scope(LOG_SOURCE_SCOM, "CMessageManager::OnReceive");
    VSM_HOLD(m_receiveLock);
    const uint64_t generation = m_generation;
    while (length > 0) {
        const auto step = m_assembler.Next(bytes, length);
        if (step == CFrameAssembler::Step::Malformed) {
            m_lostToUnreadableFrame = true;
            return false;
        }
        if (step == CFrameAssembler::Step::NeedMore)
            break;
        std::unique_ptr<CMessage> message = m_assembler.TakeMessage();
        switch (m_assembler.GetMagic()) {
        case MSG_MAGIC_CONTROL:
            KeepControlReply(std::move(message));
            break;
        case MSG_MAGIC_STREAM:
            DispatchStreamMessage(std::move(message));
            break;
        case MSG_MAGIC_PING:
            SignalPing();
            break;
        case MSG_MAGIC_SERVER_PING:
            break;
        default:
            VSM_LOG(LOG_LEVEL_ERROR, "Unknown message Type");
            break;
        }
        // A listener that disconnected ends what this read still holds.
        if (generation != m_generation)
            break;
    }
    return true;
}

void CMessageManager::KeepControlReply(std::unique_ptr<CMessage> message) {
    std::unique_ptr<CServerControlMessage> reply(
        dynamic_cast<CServerControlMessage*>(message.release()));
    std::lock_guard lock(m_replyMutex);
    ++m_repliesCounted;
    if (m_repliesCounted == m_requestsSent) {
        m_reply = std::move(reply);
    } else {
        // Owed to a wait that ended, or to no request at all (one given up
        // for dropped): it answers nothing now.
        VSM_LOG(LOG_LEVEL_VERBOSE, "Dropping a control reply owed to an ended wait");
        m_repliesCounted = std::min(m_repliesCounted, m_requestsSent);
    }
    m_replyChanged.notify_all();
}

void CMessageManager::DispatchStreamMessage(std::unique_ptr<CMessage> message) {
    auto* stream = dynamic_cast<CStreamMessage*>(message.get());
    if (!stream) {
        VSM_LOG(LOG_LEVEL_ERROR, "dynamic cast to CStreamMessage* failed");
        return;
    }
    auto it = m_consumers.find(stream->GetDestination());
    if (it != m_consumers.end() && it->second)
        it->second->OnMessage(stream);
}

void CMessageManager::OnClose(int32_t) {
    {
        std::lock_guard lock(m_pingMutex);
        m_pingChanged.notify_all();
    }
    {
        std::lock_guard lock(m_replyMutex);
        m_replyChanged.notify_all();
    }
    ReportLostLink();
}

int32_t CMessageManager::GetLinkLossError() const {
    return m_lostToUnreadableFrame ? VSM_E_UNREADABLE_SERVER_MESSAGE : VSM_E_CONNECTION;
}

void CMessageManager::ReportLostLink() {
    if (m_lostLinkReported.exchange(true))
        return;
    RequestReconnect();
}

bool CMessageManager::IsPingThreadRunning() {
    std::lock_guard lock(m_pingMutex);
    return m_pingThreadRunning;
}

void CMessageManager::StartPingThread() {
    CLogScope scope(LOG_SOURCE_SCOM, "CMessageManager::StartPingThread");
    std::lock_guard lock(m_pingMutex);
    if (m_pingThreadRunning)
        return;
    m_pingThreadRunning = true;
    m_keepPinging = true;
    // A ping thread that ended may still be on its way out: it is kept and
    // joined with this one.
    m_pingThread.start([this] { DoPings(); });
}

void CMessageManager::StopPings() {
    vsm::platform::OwnedThread threads;
    {
        std::lock_guard lock(m_pingMutex);
        m_keepPinging = false;
        m_wake = true;
        m_pingChanged.notify_all();
        // Stopped from its own reconnect request: it ends by itself and is
        // joined later.
        if (m_pingThread.isCurrent())
            return;
        threads = std::move(m_pingThread);
    }
    threads.join();
}

void CMessageManager::PausePings(bool pause) {
    std::lock_guard lock(m_pingMutex);
    m_pingsPaused = pause;
    if (!pause)
        m_wake = true;
    m_pingChanged.notify_all();
}

void CMessageManager::SignalPing() {
    std::lock_guard lock(m_pingMutex);
    if (!m_pingThreadRunning)
        return;
    if (!m_waitingForAnswer)
        VSM_LOG(LOG_LEVEL_WARNING, "Signalling ping event that is not waiting...");
    ++m_answers;
    // Kept when nobody waits yet: an early answer still counts for its ping.
    m_answerSignalled = true;
    m_pingChanged.notify_all();
}

bool CMessageManager::IsServerResponding() {
    std::unique_lock lock(m_pingMutex);
    if (!m_pingThreadRunning)
        return false;
    const uint64_t answers = m_answers;
    const uint64_t ends = m_pingThreadEnds;
    // Whatever the thread is doing: one that has just had an answer and is
    // on its way to sleep must not sleep the whole ping frequency first.
    m_wake = true;
    m_pingChanged.notify_all();
    m_pingChanged.wait(lock, [&] { return m_answers != answers || m_pingThreadEnds != ends; });
    return m_answers != answers;
}

void CMessageManager::PingSleep(int64_t milliseconds) {
    std::unique_lock lock(m_pingMutex);
    auto woken = [this] { return m_wake || !m_keepPinging; };
    if (milliseconds < 0)
        m_pingChanged.wait(lock, woken);
    else
        m_pingChanged.wait_for(lock, std::chrono::milliseconds(milliseconds), woken);
    m_wake = false;
}

CMessageManager::PingWait CMessageManager::WaitForPingAnswer(uint32_t window, uint32_t slices) {
    PingWait wait;
    if (window == 0) {
        wait.answered = true;
        return wait;
    }
    const uint32_t slice = PingSliceSeconds(window, slices);
    uint32_t waited = 0;
    std::unique_lock lock(m_pingMutex);
    m_waitingForAnswer = true;
    for (;;) {
        m_pingChanged.wait_for(lock, std::chrono::milliseconds(slice * m_secondMs), [&] {
            return m_answerSignalled || !m_keepPinging || m_pingsPaused || !IsLinkUp();
        });
        if (m_answerSignalled) {
            m_answerSignalled = false;
            wait.answered = true;
            break;
        }
        lock.unlock();
        wait.linkDown = !IsLinkUp();
        lock.lock();
        if (wait.linkDown || !m_keepPinging || m_pingsPaused)
            break;
        waited += slice;
        if (waited >= window)
            break;
    }
    m_waitingForAnswer = false;
    return wait;
}

void CMessageManager::DoPings() {
    vsm::platform::setCurrentThreadName("vsm-ping");
    vsm::platform::setCurrentThreadPriority(vsm::platform::ThreadPriority::Lowest);
    CLogScope scope(LOG_SOURCE_SCOM, "CMessageManager::DoPings");
    VSM_LOG(LOG_LEVEL_INFO, "Started ping thread");
    {
        std::lock_guard lock(m_pingMutex);
        m_answerSignalled = false;
        m_wake = false;
    }
    bool reconnect = false;
    for (;;) {
        bool paused = false;
        {
            std::lock_guard lock(m_pingMutex);
            if (!m_keepPinging)
                break;
            paused = m_pingsPaused;
        }
        if (paused) {
            PingSleep(-1);
            continue;
        }
        CPingMessage ping;
        try {
            Send(&ping);
        } catch (const CVsmException& failure) {
            // Another sender held the link past the lock's time-out (a peer
            // that reads nothing): the ping is not sent, its window runs out.
            VSM_LOG(LOG_LEVEL_WARNING,
                    "Ping not sent, error 0x" << std::hex << failure.GetVsmErrorType());
        }
        auto prefs = GetNetworkPrefs();
        const uint32_t window = prefs->m_pingRspTimeout;
        VSM_LOG(LOG_LEVEL_INFO, "Sending ping.  Allow " << window << " seconds for response.");
        const int64_t start = vsm::platform::steadyMilliseconds();

        const PingWait wait = WaitForPingAnswer(window, prefs->m_pingRspWaitSlices);
        const bool answered = wait.answered;
        const bool linkDown = wait.linkDown;
        {
            std::lock_guard lock(m_pingMutex);
            if (linkDown || !m_keepPinging)
                break;
            paused = m_pingsPaused;
        }
        if (!IsLinkUp())
            break;
        if (paused) {
            // A pause ends the wait without judging the ping.
            PingSleep(-1);
            continue;
        }
        if (!answered) {
            VSM_LOG(LOG_LEVEL_WARNING, "No response to ping.  Reconnecting.");
            reconnect = true;
            break;
        }
        const int64_t elapsed = vsm::platform::steadyMilliseconds() - start;
        const uint32_t seconds = static_cast<uint32_t>(elapsed / std::max<int64_t>(1, m_secondMs));
        const uint32_t grown = GrownPingWindow(window, seconds, prefs->m_pingRspGrowQuantum);
        // Only upwards: another ping thread's growth is never undone.
        uint32_t current = prefs->m_pingRspTimeout;
        while (grown > current && !prefs->m_pingRspTimeout.compare_exchange_weak(current, grown)) {
        }
        VSM_LOG(LOG_LEVEL_VERBOSE, "Got ping response after " << seconds << " seconds");
        PingSleep(int64_t(prefs->m_pingFrequency) * m_secondMs);
    }

    VSM_LOG(LOG_LEVEL_INFO, "Shutting down");
    {
        std::lock_guard lock(m_pingMutex);
        m_pingThreadRunning = false;
        ++m_pingThreadEnds;
        m_pingChanged.notify_all();
    }
    if (reconnect) {
        VSM_LOG(LOG_LEVEL_INFO, "Reconnecting...");
        ReportLostLink();
    }
}

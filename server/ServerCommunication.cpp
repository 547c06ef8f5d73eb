/*
 * Turns the application's requests into queued transactions and passes events back to one sink.
 * Construction sets up the transaction handler, the message manager, the listeners and the
 * receivers; destruction stops the reconnect worker first and then takes the handler down before
 * the manager. Session, folder and permission requests are refused until the logon is done,
 * deliveries get their transactions from the installed hooks, and chat goes out through its own
 * message classes. m_mutex guards the custom information, the product data and the pending types,
 * while the flags are atomic. PostToSink moves a sink call to the user-interface thread and drops
 * it once the facade is going away.
 */
#include "server/ServerCommunication.h"

#include "channel/IMessenger.h"
#include "channel/VsmMsg.h"
#include "channel/VsmMsgCodes.h"
#include "foundation/ErrorCodes.h"
#include "foundation/LogScope.h"
#include "foundation/VsmLog.h"
#include "persistence/Status.h"
#include "platform/dispatch/Dispatcher.h"
#include "server/FacadeHooks.h"
#include "transactions/CreateProjectFolderTxn.h"
#include "transactions/CreateSessionTxn.h"
#include "transactions/DownloadTxn.h"
#include "transactions/FileSystemViewTxn.h"
#include "transactions/GetPermissionsTxn.h"
#include "transactions/Listener.h"
#include "transactions/PrivateChatMsg.h"
#include "transactions/PublicChatMsg.h"
#include "transactions/QueueListener.h"
#include "transactions/RequestUrlTxn.h"
#include "transactions/SetEncryptionKeyTxn.h"
#include "transactions/SetPermissionsTxn.h"
#include "transactions/TxnHandler.h"
#include "transport/MessageManager.h"

#include <cstring>
#include <exception>
#include <new>

namespace {

constexpr int32_t kPostFlagsLockMs = 5000;

CServerCommunication* s_pServerCommunication = nullptr;
std::mutex s_singletonMutex;

// clear() only sets the length to zero and leaves the bytes in the buffer, so they are overwritten
// first. explicit_bzero is used because a compiler may drop a plain memset whose result is never
// read.
void Wipe(std::string& secret) {
    explicit_bzero(secret.data(), secret.size());
    secret.clear();
}

} // namespace

std::atomic<bool> CServerCommunication::s_bBuiltInTypesRegistered{false};

// Repeated calls return the same object. When the constructor throws, the pointer stays null: the
// caller gets null, and a later call tries again.
CServerCommunication* CreateServerCommunication() {
    std::lock_guard lock(s_singletonMutex);
    if (s_pServerCommunication)
        return s_pServerCommunication;
    CLogScope scope(LOG_SOURCE_SCOM, "::CreateServerCommunication");
    try {
        s_pServerCommunication = new CServerCommunication;
        SetServerCommunication(s_pServerCommunication);
    } catch (...) {
        VSM_LOG(LOG_LEVEL_ERROR, "failed to create CServerCommunication object");
        s_pServerCommunication = nullptr;
    }
    return s_pServerCommunication;
}

// The mutex is held until the destructor has returned, so a concurrent create waits and then
// builds a new object. The destructor must not call either function, since std::mutex is not
// recursive.
void DestroyServerCommunication() {
    std::lock_guard lock(s_singletonMutex);
    if (!s_pServerCommunication)
        return;
    SetServerCommunication(nullptr);
    delete s_pServerCommunication;
    s_pServerCommunication = nullptr;
}

CServerCommunication::CServerCommunication() : CMsgHandler(HANDLER_SERVER_COMMUNICATION) {
    CLogScope scope(LOG_SOURCE_SCOM, "CServerCommunication::CServerCommunication");
    VSM_LOG(LOG_LEVEL_INFO, "ServerCommunication Started");
    m_bNeedIdSeeds = !CId::SetupFromPreferences();
    // Nothing is logged on yet, whatever an earlier facade of the process did.
    s_bBuiltInTypesRegistered = false;
    CreateTxnHandler();
    CreateMessageManager();
    CreateListeners();
    // Registered last, so that the handler, the manager and the listeners exist before a block can
    // arrive for them.
    RegisterReceivers();
    // A library that let go of this program takes no media any more.
    CDownloadTxn::LetGoOfHostMedia(false);
    if (IMessenger* messenger = IMessenger::GetMessenger())
        messenger->SetPeerLostListener([](PeerLoss) { CDownloadTxn::LetGoOfHostMedia(true); });
}

CServerCommunication::~CServerCommunication() {
    CLogScope scope(LOG_SOURCE_SCOM, "CServerCommunication::~CServerCommunication");
    if (IMessenger* messenger = IMessenger::GetMessenger())
        messenger->SetPeerLostListener(nullptr);
    // A sink call that was posted but has not run yet finds this flag false and returns without
    // touching the members.
    m_alive->store(false);
    // A reconnect worker still running stops at its next check.
    m_bReconnectAbandoned = true;
    // Joined while the handler and the manager still exist; both are destroyed further down.
    JoinReconnectWorker();
    m_pEventsSink = nullptr;
    m_bLoggedOn = false;
    m_bNeedIdSeeds = false;
    // The handler's running transaction may be inside the message manager (a
    // connect of a reconnect): end the link, which wakes that connect, and let
    // the handler go before the manager it uses.
    if (CMessageManager* manager = GetMessageManager())
        manager->Disconnect();
    DestroyTxnHandler();
    DestroyMessageManager();
    // The listeners go after the handler and the manager, so neither is left holding one that has
    // been freed.
    m_pSessionSystemListener.reset();
    m_pSystemChatListener.reset();
    m_pAjcListener.reset();
    m_pPublicChatListener.reset();
    m_pPrivateChatListener.reset();
    m_pSessionRequestsListener.reset();
    m_pSessionUpdatesListener.reset();
    m_pSystemRequestsListener.reset();
    Wipe(m_strPassword);
    VSM_LOG(LOG_LEVEL_INFO, "ServerCommunication Stopped");
}

CServerCommunication::PostFlag CServerCommunication::CPostFlags::GetPostFlags() {
    CLogScope scope(LOG_SOURCE_SCOM, "CServerCommunication::CPostFlags::GetPostFlags");
    const bool locked = m_Lock.Lock(kPostFlagsLockMs);
    if (!locked)
        VSM_LOG(LOG_LEVEL_ERROR, "Failed to acquire lock");
    // Read even when the lock timed out: the value is atomic, so after 5 s the caller still gets
    // the current state.
    const auto value = static_cast<PostFlag>(m_nFlags.load());
    if (locked)
        m_Lock.Unlock();
    return value;
}

// On a time-out the old state stays in place, and only the log tells of it.
void CServerCommunication::CPostFlags::SetPostFlags(PostFlag value) {
    CLogScope scope(LOG_SOURCE_SCOM, "CServerCommunication::CPostFlags::SetPostFlags");
    if (!m_Lock.Lock(kPostFlagsLockMs)) {
        VSM_LOG(LOG_LEVEL_ERROR, "Failed to acquire lock");
        return;
    }
    m_nFlags = value;
    m_Lock.Unlock();
}

void CServerCommunication::CPostFlags::LogFlags(const char* text) {
    // Takes no lock, but reads the value once, so that the case chosen and the number logged
    // agree.
    const int32_t value = m_nFlags.load();
    switch (value) {
    case VESMAR_POST_NONE:
        VSM_LOG(LOG_LEVEL_VERBOSE, text << ":VESMAR_POST_NONE");
        break;
    case VESMAR_POST_PENDING:
        VSM_LOG(LOG_LEVEL_VERBOSE, text << ":VESMAR_POST_PENDING");
        break;
    case VESMAR_POST_IN_PROGRESS:
        VSM_LOG(LOG_LEVEL_VERBOSE, text << ":VESMAR_POST_IN_PROGRESS");
        break;
    default:
        VSM_LOG(LOG_LEVEL_VERBOSE, text << ":*INVALID VALUE* = " << value);
        break;
    }
}

int32_t CServerCommunication::SendPublicChat(const char* text) {
    CStatus* status = CStatus::GetStatus();
    CPublicChatMsg(text ? text : "", status->GetUserId(), 0, status->GetSessionId()).Send();
    return 0;
}

int32_t CServerCommunication::SendPrivateChat(int32_t toUserId, const char* text) {
    CStatus* status = CStatus::GetStatus();
    CPrivateChatMsg(text ? text : "", status->GetUserId(), toUserId, 0, status->GetSessionId())
        .Send();
    return 0;
}

// The sink stays the caller's and must live until it is replaced or set to null. While it is null,
// PostToSink drops the events.
int32_t CServerCommunication::SetEventsSink(IVqsControlServicesEvents* sink) {
    m_pEventsSink = sink;
    return 0;
}

int32_t CServerCommunication::CancelAllTxns(bool disconnect) {
    CLogScope scope(LOG_SOURCE_SCOM, "CServerCommunication::CancelAllTxns");
    if (CTxnHandler* handler = GetTxnHandler()) {
        if (disconnect)
            handler->CancelAllTxnsDisconnect();
        else
            handler->CancelAllTxns();
    }
    // A logon cancelled before it ended is no longer under way: a cancelled
    // connect or login tells nobody, and the next logon must not be refused.
    if (!m_bLoggedOn)
        m_bLoggingOn = false;
    return 0;
}

// The reason has to be set before the cancel, because what the transactions report during it reads
// the reason through GetWorkEndReason. It holds only for the length of this call; a later report
// reads VSM_OK again.
void CServerCommunication::EndAllWorkFor(int32_t reason) {
    m_nWorkEndReason = reason;
    CancelAllTxns(true);
    m_nWorkEndReason = VSM_OK;
}

// Tests the state as a bit: in progress is 2, and 2 & 2 gives true, while pending is 1, and 1 & 2
// gives false. A null out is accepted and nothing is written.
int32_t CServerCommunication::IsBroadcasting(bool* out) {
    if (out)
        *out = (m_PostFlags.GetPostFlags() & VESMAR_POST_IN_PROGRESS) != 0;
    return 0;
}

int32_t CServerCommunication::IsBroadcastPending(bool* out) {
    if (out)
        *out = (m_PostFlags.GetPostFlags() & VESMAR_POST_PENDING) != 0;
    return 0;
}

// Without a handler the answer is "not paused".
bool CServerCommunication::IsPaused() {
    CTxnHandler* handler = GetTxnHandler();
    return handler && handler->IsPaused();
}

// True means that the request was queued, not that the session exists.
bool CServerCommunication::CreateSession(const char* name, int32_t parentFolder, int32_t sampleRate,
                                         int32_t bitDepth) {
    if (!m_bLoggedOn)
        return false;
    std::vector<uint8_t> custom;
    {
        // Copied under the lock, which is released before the transaction is built and queued, so
        // a SetSessionCustomInfo from another thread waits for the copy alone.
        std::lock_guard lock(m_mutex);
        custom = m_pCustomInfo;
    }
    // The pointer leads into the local copy and is valid only until this method returns.
    GetTxnHandler()->QueueTxn(new CCreateSessionTxn(
        name ? name : "", parentFolder, sampleRate, bitDepth, 0,
        static_cast<uint32_t>(custom.size()), custom.empty() ? nullptr : custom.data()));
    return true;
}

bool CServerCommunication::CreateProjectFolder(const char* name, int32_t parentFolder, int32_t flag,
                                               const CFileViewFilter& filter) {
    if (!m_bLoggedOn)
        return false;
    // The flag is cut to its low byte: 1 stays 1, but 256 would arrive as 0.
    GetTxnHandler()->QueueTxn(new CCreateProjectFolderTxn(name ? name : "", parentFolder,
                                                          static_cast<uint8_t>(flag), filter));
    return true;
}

bool CServerCommunication::GetFileSystemView(int32_t folderId, const CFileViewFilter& filter) {
    if (!m_bLoggedOn)
        return false;
    // Kept for ResetSessionCreation. A second request overwrites the number, so only the latest
    // view can be cancelled there.
    m_nFileSystemViewTxnNumber =
        GetTxnHandler()->QueueTxn(new CFileSystemViewTxn(folderId, filter));
    return true;
}

// Unlike the requests around it, this one does not ask for a logon first, and it returns what
// QueueTxn gives instead of a bool.
int32_t CServerCommunication::RequestUrl(int32_t nodeId, int32_t urlType) {
    return GetTxnHandler()->QueueTxn(new CRequestUrlTxn(nodeId, urlType));
}

// The bytes are copied, so the caller may free them afterwards. A size of 0 or a null pointer
// clears what an earlier call stored.
void CServerCommunication::SetSessionCustomInfo(uint32_t size, const void* bytes) {
    std::lock_guard lock(m_mutex);
    if (size > 0 && bytes) {
        const auto* first = static_cast<const uint8_t*>(bytes);
        m_pCustomInfo.assign(first, first + size);
    } else {
        m_pCustomInfo.clear();
    }
}

void CServerCommunication::ResetSessionCreation() {
    {
        std::lock_guard lock(m_mutex);
        m_pCustomInfo.clear();
    }
    // Runs after the mutex is released, so that work set off by the cancel can take it. Number 0
    // means that no view was requested yet.
    if (m_bLoggedOn && m_nFileSystemViewTxnNumber != 0)
        GetTxnHandler()->CancelTxn(m_nFileSystemViewTxnNumber);
}

bool CServerCommunication::GetPermissions(int32_t node, int32_t type) {
    if (!m_bLoggedOn)
        return false;
    GetTxnHandler()->QueueTxn(new CGetPermissionsTxn(node, type));
    return true;
}

bool CServerCommunication::SetPermissions(int32_t node, int32_t type,
                                          CPersistentMemoryBuffer* permissions) {
    if (!m_bLoggedOn || !permissions)
        return false;
    GetTxnHandler()->QueueTxn(new CSetPermissionsTxn(node, type, *permissions));
    return true;
}

int32_t CServerCommunication::SetEncryptionKey(const std::string& key) {
    return GetTxnHandler()->QueueTxn(new CSetEncryptionKeyTxn(key));
}

void CServerCommunication::SetProductInfo(const CId& id, const std::string& version) {
    std::lock_guard lock(m_mutex);
    m_ProductId = id;
    m_strProductVersion = version;
}

CId CServerCommunication::GetProductId() {
    std::lock_guard lock(m_mutex);
    return m_ProductId;
}

// Returns a copy made under the lock, so a later SetProductInfo cannot change the text in the
// caller's hands.
std::string CServerCommunication::GetProductVersion() {
    std::lock_guard lock(m_mutex);
    return m_strProductVersion;
}

// The ids form a set: adding one twice counts once, and a single RemovePendingCustomType ends it.
void CServerCommunication::AddPendingCustomType(const CId& id) {
    std::lock_guard lock(m_mutex);
    m_RegisteredCustomTypes.insert(id);
}

void CServerCommunication::RemovePendingCustomType(const CId& id) {
    std::lock_guard lock(m_mutex);
    m_RegisteredCustomTypes.erase(id);
}

bool CServerCommunication::IsCustomTypePending(const CId& id) {
    std::lock_guard lock(m_mutex);
    return m_RegisteredCustomTypes.count(id) > 0;
}

std::string CServerCommunication::GetSessionRequestQueueName() {
    return "q_com_vesmar_session_requests";
}

std::string CServerCommunication::GetSystemRequestQueueName() {
    return "q_com_vesmar_system_requests";
}

std::string CServerCommunication::GetPublicChatTopicName() {
    return "t_com_vesmar_session_chat_public";
}

std::string CServerCommunication::GetPrivateChatTopicName() {
    return "t_com_vesmar_session_chat_private";
}

CTxnHandler* CServerCommunication::GetOwnershipTxnHandler() {
    // No transaction of this application asks for ownership: an answer that
    // arrives anyway finds no transaction there and is dropped.
    return GetTxnHandler();
}

int32_t CServerCommunication::PriceDelivery(int64_t size, int32_t recipients) {
    return QueueHooked(FacadeHooks().CreatePriceDeliveryTxn(size, recipients), "delivery price");
}

// Both counts are int32_t, so the compiler would not notice a swap: a cost of 5 for 3 recipients
// goes to the hook as 3, 5.
int32_t CServerCommunication::CreateDelivery(int64_t size, int32_t cost, int32_t recipients,
                                             const std::string& message) {
    // The transaction takes the recipient count before the cost.
    return QueueHooked(
        FacadeHooks().CreateCreateDeliveryTxn(size, recipients, cost, message,
                                              CStatus::GetStatus()->GetDeliveryName()),
        "delivery creation");
}

// The recipients are passed on by reference, and the transaction is only queued here, so the
// caller has to keep them until it has ended.
int32_t CServerCommunication::FinishDelivery(bool success, bool keyInMail,
                                             const DeliveryRecipientMap& recipients, int64_t size) {
    return QueueHooked(FacadeHooks().CreateFinishDeliveryTxn(success, keyInMail, recipients, size),
                       "delivery finish");
}

// The user's name serves as the recipient part that the hook expects.
int32_t CServerCommunication::CompleteDelivery() {
    return QueueHooked(FacadeHooks().CreateDeliveryCompleteTxn(CStatus::GetStatus()->GetUserName()),
                       "delivery completion");
}

// The one place that queues what the delivery hooks make; a hook that queued its transaction
// itself would have it queued twice. Null, the built-in set's answer for deliveries, is logged and
// gives 0.
int32_t CServerCommunication::QueueHooked(CServerTxn* txn, const char* what) {
    if (!txn) {
        VSM_LOG(LOG_LEVEL_WARNING, "No " << what << " transaction available; nothing queued");
        return 0;
    }
    return GetTxnHandler()->QueueTxn(txn);
}

void CServerCommunication::PostToSink(std::function<void(IVqsControlServicesEvents&)> call) {
    // A weak reference lets the posted call tell both cases apart from a living facade: the token
    // is expired once the object is gone, and false while it is being destroyed.
    std::weak_ptr<std::atomic<bool>> alive = m_alive;
    auto run = [this, alive, call = std::move(call)] {
        const auto token = alive.lock();
        if (!token || !token->load())
            return;
        // The sink is looked up when the call runs, not when it was posted, so one that was
        // replaced in between is not called.
        if (IVqsControlServicesEvents* sink = m_pEventsSink.load())
            call(*sink);
    };
    vsm::platform::Dispatcher* dispatcher = vsm::platform::uiDispatcher();
    if (dispatcher && !dispatcher->isDispatcherThread()) {
        // Posts a copy, because run is still needed below when the dispatcher refuses it.
        if (dispatcher->post(run))
            return;
    }
    // Reached on the dispatcher's own thread, without a dispatcher, or after a refused post; the
    // sink is then called on the current thread before this method returns.
    run();
}

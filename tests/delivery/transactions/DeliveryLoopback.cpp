/*
 * Drives a delivery through its stages from one object: each stage queues a transaction or starts
 * the worker, then polls logs and flags until the work has ended or a time limit has passed. A
 * whole run goes Create, Pack, Upload, Finish, then Receive, FetchSpool, Download, Complete. The
 * stages hand data on through the global CStatus, the recording host and services, and the session
 * id and finished size kept here, so Receive needs an earlier Finish. A stage clears the logs it
 * waits on before it queues its transaction, or an old line would end the new wait.
 */
#include "tests/delivery/transactions/DeliveryLoopback.h"

#include "delivery/packing/DeliveryWorkerControl.h"
#include "delivery/transactions/CreateDeliveryTxn.h"
#include "delivery/transactions/DelivDownloadTxn.h"
#include "delivery/transactions/DelivGetSpoolTxn.h"
#include "delivery/transactions/DelivPostTxn.h"
#include "delivery/transactions/DeliveryCompleteTxn.h"
#include "delivery/transactions/FinishDeliveryTxn.h"
#include "delivery/transactions/ReceiveDeliveryTxn.h"
#include "persistence/Status.h"
#include "progress/ProgressHandler.h"
#include "tests/support/Eventually.h"
#include "transactions/ConnectTxn.h"
#include "transactions/LoginTxn.h"
#include "transactions/TxnHandler.h"
#include "transport/MessageManager.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace vsm::test::delivery {

namespace {

using namespace std::chrono_literals;

constexpr int32_t kAnn = 7;
// A transfer of 64 MiB through the Python media server takes a while.
constexpr int kTransferLimitMs = 300000;

// 100 + 10 per recipient + 1 per started MiB, as the stand-in prices.
int32_t PriceForOne(int64_t size) {
    // Adding one byte less than a MiB before the division rounds up: 1 byte and exactly 1 MiB both
    // give 111, 1 MiB and 1 byte gives 112, and an empty delivery stays at 110.
    return static_cast<int32_t>(110 + (size + (1 << 20) - 1) / (1 << 20));
}

// The session a join line names ("OnSessionJoined <id> ...").
int32_t JoinedSession(const CallLog& log) {
    const std::vector<std::string> joins = log.Matching("OnSessionJoined ");
    // The id starts after the 16 characters of "OnSessionJoined ". The newest join counts, and 0
    // stands for no join, which Join reports as a failure.
    return joins.empty() ? 0 : std::atoi(joins.back().c_str() + 16);
}

bool WorkerIdle() {
    return vsm::test::Eventually([] { return !CDeliveryWorkerControl::GetInstance()->IsRunning(); },
                                 kTransferLimitMs);
}

} // namespace

// An early return leaves m_ready false, and the caller learns of it through IsReady alone. The
// event sink is set before the connection is queued, so the first events already have a receiver.
DeliveryLoopback::DeliveryLoopback(DevServer& stand) : m_stand(stand) {
    CStatus* status = CStatus::GetStatus();
    status->SetMode(APP_MODE_COLLABORATION);
    status->SetUserId(0);
    status->SetSessionId(0);
    status->SetUserName("");
    m_queue.SetEventSink(&server);
    CreateMessageManager();
    CreateTxnHandler();
    GetTxnHandler()->QueueTxn(new CConnectTxn("127.0.0.1", m_stand.Port()));
    // The answers to posts and downloads come on the session requests queue.
    std::vector<ConsumerEntry> queues(2);
    queues[0].destination = "q_com_vesmar_system_requests";
    queues[1].destination = "q_com_vesmar_session_requests";
    for (ConsumerEntry& queue : queues)
        queue.listener = &m_queue;
    if (!log.WaitFor("OnConnected") || GetMessageManager()->AddConsumers(queues) != 0)
        return;
    GetTxnHandler()->QueueTxn(new CLoginTxn("ann", "secret"));
    // The user id and name enter the status after the logon has gone through and the handler is
    // idle.
    if (!log.WaitFor("SetConnectionState 6") || !WaitIdle(10s))
        return;
    status->SetUserId(kAnn);
    status->SetUserName("ann");
    m_ready = true;
}

// Transactions are cancelled and the worker is given time to stop before the handler, the message
// manager and the singletons are torn down, since running work may still use them. A worker that
// outlasts the limit does not hold the teardown back.
DeliveryLoopback::~DeliveryLoopback() {
    GetTxnHandler()->CancelAllTxnsDisconnect();
    WorkerIdle();
    DestroyTxnHandler();
    DestroyMessageManager();
    CDeliveryWorkerControl::DeleteInstance();
    CProgressHandler::DeleteInstance();
    CStatus::GetStatus()->SetMode(APP_MODE_COLLABORATION);
    CStatus::GetStatus()->SetSessionId(0);
}

bool DeliveryLoopback::WaitIdle(std::chrono::milliseconds limit) {
    return vsm::test::Eventually([] { return !GetTxnHandler()->IsBusy(); },
                                 static_cast<int>(limit.count()));
}

// Hands the raw transaction to the handler and does not touch it again. The id is read after the
// handler is idle, and is stored in the status for the requests of the later stages.
bool DeliveryLoopback::Join(CServerTxn* txn) {
    log.Clear();
    GetTxnHandler()->QueueTxn(txn);
    if (!log.WaitFor("OnSessionJoined", 10s) || !WaitIdle(10s))
        return false;
    m_sessionId = JoinedSession(log);
    CStatus::GetStatus()->SetSessionId(m_sessionId);
    return m_sessionId != 0;
}

int32_t DeliveryLoopback::Create(const std::string& name, int64_t size) {
    CStatus::GetStatus()->SetMode(APP_MODE_SEND_DELIVERY);
    CStatus::GetStatus()->SetDeliveryName(name);
    // The server keeps one delivery per ticket, also across the loopbacks of
    // one process; the delivery id, which keys the cipher, stays.
    static std::atomic<uint32_t> created{0};
    char ticket[33];
    // Thirty-two hex digits and the closing zero fill the 33 bytes exactly. The counter is raised
    // before it is printed, so the first ticket is 31 zeros and a 1.
    std::snprintf(ticket, sizeof ticket, "%032x", ++created);
    host.ticket = ticket;
    if (!Join(new CCreateDeliveryTxn(size, 1, PriceForOne(size), "", name, host.ticket)))
        return 0;
    return m_sessionId;
}

std::unique_ptr<CDeliveryScript> DeliveryLoopback::Pack(const std::string& source) {
    {
        // An earlier result is dropped first, so a pack that ends without a script gives null and
        // not the script before it. The lock is released before the worker starts.
        std::lock_guard lock(services.mutex);
        services.packed.reset();
    }
    if (!CDeliveryWorkerControl::GetInstance()->StartPack(source, "", DELIVERY_PROGRESS_ID) ||
        !WorkerIdle())
        return nullptr;
    std::lock_guard lock(services.mutex);
    return std::move(services.packed);
}

bool DeliveryLoopback::Upload(std::unique_ptr<CDeliveryScript> script, const std::string& source) {
    host.sourcePath = source;
    host.log.Clear();
    log.Clear();
    GetTxnHandler()->QueueTxn(
        new CDelivPostTxn(std::move(script), host.deliveryId, host.sourcePath));
    const bool ended = vsm::test::Eventually(
        [this] {
            // A failure told to the server communication ends the wait as well, so a failed upload
            // need not use up the whole limit. It still returns false, because the host then lacks
            // its single line with code 0x0.
            return !host.log.Matching("OnPostComplete").empty() ||
                   !log.Matching("FireOnPostComplete").empty();
        },
        kTransferLimitMs);
    return ended && WaitIdle(10s) && host.log.Matching("OnPostComplete 0x0").size() == 1;
}

bool DeliveryLoopback::Finish(const std::string& part, int64_t size) {
    host.log.Clear();
    m_recipients = {{"bob@example.org", part}};
    // Kept for Receive, which passes it to the host as the total size; without a Finish it would
    // be 0.
    m_finishedSize = size;
    GetTxnHandler()->QueueTxn(
        new CFinishDeliveryTxn(true, false, m_recipients, size, host.deliveryId));
    return host.log.WaitFor("OnDeliveryFinished 0x0", 10s) && WaitIdle(10s);
}

bool DeliveryLoopback::Receive(const std::string& part) {
    CStatus::GetStatus()->SetMode(APP_MODE_RECEIVE_DELIVERY);
    // The controller learns the size the delivery was finished with from the
    // join; every download is bounded by it.
    host.totalSize = m_finishedSize;
    return Join(new CReceiveDeliveryTxn(part));
}

bool DeliveryLoopback::FetchSpool(const std::string& spoolPath) {
    host.spoolName = spoolPath;
    host.log.Clear();
    log.Clear();
    GetTxnHandler()->QueueTxn(new CDelivGetSpoolTxn(host.deliveryId, host.totalSize));
    const bool ended = vsm::test::Eventually(
        [this] {
            return !host.log.Matching("OnSpoolDownloaded").empty() ||
                   !log.Matching("FireOnSessionDownloadFailed").empty();
        },
        kTransferLimitMs);
    return ended && WaitIdle(10s) && !host.log.Matching("OnSpoolDownloaded").empty();
}

bool DeliveryLoopback::Download(const std::string& spoolPath, const std::string& folder,
                                const std::string& destination) {
    CStatus::GetStatus()->SetDownloadFolder(folder + "/");
    CStatus::GetStatus()->SetDeliveryLocation(destination);
    CDeliveryWorkerControl* worker = CDeliveryWorkerControl::GetInstance();
    // First of two worker runs: this one reads the spool and leaves the script in
    // services.processed, and the second unpacks once the files have arrived.
    if (!worker->StartScript("", spoolPath, DELIVERY_PROGRESS_ID) || !WorkerIdle())
        return false;
    std::unique_ptr<CDeliveryScript> script;
    {
        std::lock_guard lock(services.mutex);
        script = std::move(services.processed);
    }
    if (!script)
        return false;
    // The count is taken before the download is queued, so a quick unpack can't be missed. If it
    // was 2, the wait ends at 3, and a count still at 2 afterwards means that the download failed.
    const int unpacks = services.unpacks.load();
    log.Clear();
    GetTxnHandler()->QueueTxn(
        new CDelivDownloadTxn(std::move(script), host.deliveryId, host.totalSize));
    const bool ended = vsm::test::Eventually(
        [&] {
            return services.unpacks.load() > unpacks ||
                   !log.Matching("FireOnSessionDownloadFailed").empty();
        },
        kTransferLimitMs);
    if (!ended || !WaitIdle(10s) || !WorkerIdle() || services.unpacks.load() == unpacks)
        return false;
    std::lock_guard lock(services.mutex);
    return services.unpackResult == VSM_OK;
}

bool DeliveryLoopback::Complete(const std::string& part) {
    host.log.Clear();
    log.Clear();
    GetTxnHandler()->QueueTxn(new CDeliveryCompleteTxn(part));
    // Both lines are needed: the outcome reaches the host's log, the log-off the server
    // communication's.
    return host.log.WaitFor("OnDeliveryFinished 0x0", 10s) && log.WaitFor("PostLogoff", 10s) &&
           WaitIdle(10s);
}

std::string DeliveryLoopback::SessionFolder() const {
    return m_stand.Folder() + "/media/session-" + std::to_string(m_sessionId);
}

} // namespace vsm::test::delivery

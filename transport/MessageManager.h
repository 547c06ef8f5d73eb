#pragma once

#include "foundation/RecursiveLock.h"
#include "platform/OwnedThread.h"
#include "transport/ConsumerEntry.h"
#include "transport/FrameAssembler.h"
#include "transport/IConnection.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CMessage;
class CScopedLock;
class CServerControlMessage;
class IListener;

// The process-wide owner of the link to the collaboration server: connects
// and disconnects it, writes outgoing messages, reassembles incoming frames
// and hands each stream message to the listener of its destination, runs
// control requests one at a time and watches the link with pings.
//
// It never reconnects by itself. A peer close, a failed receive or send, an
// unanswered ping, a stream out of step and a failing receive thread are each
// a sign of a lost link; the first in a connected period asks the server
// communication to reconnect, the others are dropped.
//
// Locks: control before send and receive, receive before send, all taken with
// 30 s (a time-out throws CVsmNonFatalException 0x88040101). The consumer
// table is changed and read under the receive lock, so a listener removed by
// DeleteConsumers is no longer in use when the call returns.
//
// On a thread answering the library (CHostAnswerScope), the control lock and
// the waits for control replies end by that answer's deadline: a request not
// made or not answered by then ends as unanswered (0x88040105).
class CMessageManager : public IConnectionEvents {
public:
    static constexpr int32_t kLockTimeoutMs = 30000;

    CMessageManager();
    ~CMessageManager() override;
    CMessageManager(const CMessageManager&) = delete;
    CMessageManager& operator=(const CMessageManager&) = delete;

    // 0 or a result code; 0x84140100 as well when Disconnect came meanwhile.
    int32_t Connect(const std::string& host, int32_t port);
    // Drops the link (ending a connect in progress), wakes a requester
    // waiting for a control reply, drops a frame half received and stops the
    // ping thread.
    void Disconnect();
    // Writes one message; the caller keeps it. Nothing happens while not
    // connected.
    void Send(CMessage* message);

    // Sets the entries' listeners in the table (before the server answers),
    // then subscribes them: 0, 0x88040105 refused or unanswered, 0x84140100
    // not connected, 0x88140106 out of memory.
    int32_t AddConsumers(const std::vector<ConsumerEntry>& entries);
    // Removes the entries, then unsubscribes them: as AddConsumers, and
    // 0x84140100 without a ping thread; 0 without a request while logging off.
    int32_t DeleteConsumers(const std::vector<ConsumerEntry>& entries);
    // Waits for the reply to the control request just sent; a wait under way
    // when AbandonControlWait is called ends without one.
    int32_t WaitForResponse();
    // Ends the wait for a control reply under way as unanswered (its reply,
    // should it come, is dropped before the next request goes out). While the server
    // communication logs off no request goes out at all, so a log-off never
    // waits for the control lock of a requester the server keeps waiting.
    void AbandonControlWait();
    // True when the last control request's wait ended without any reply on
    // a link still up: the server took the request and never answered.
    bool WasLastControlReplyMissing() const { return m_lastReplyMissing.load(); }

    // IConnectionEvents, on the receive thread.
    bool OnReceive(const uint8_t* bytes, uint32_t length) override;
    void OnClose(int32_t error) override;

    void StartPingThread();
    void StopPings();
    void PausePings(bool pause);
    // True when the server answers a ping now: has the ping thread ping at
    // once (after the answer it awaits, if any) and waits for an answer or the
    // thread's end. False at once without a ping thread.
    bool IsServerResponding();
    // A ping answer arrived.
    void SignalPing();

    bool IsConnected() const { return m_connected; }
    // Connected, and the peer has not closed the link since: a link lost
    // while nobody has disconnected yet still counts as connected above.
    bool IsLinkUp();
    // Why the last connected period ended: 0x84140102 on a frame that cannot
    // be read, else 0x84140100.
    int32_t GetLinkLossError() const;
    bool IsPingThreadRunning();
    IListener* FindConsumer(const std::string& destination);

    // Frames announcing a longer body are refused (tests lower it).
    void SetFrameLengthLimit(uint32_t limit);
    // The length of the preferences' second in milliseconds: tests run the
    // ping and reply waits scaled down.
    void SetSecondLength(int64_t milliseconds) { m_secondMs = milliseconds; }
    // How long the manager's locks are waited for (tests shorten it).
    void SetLockTimeout(int32_t milliseconds) { m_lockTimeoutMs = milliseconds; }

    // The ping rules, for the thread and its tests: the length of one slice of
    // the answer window (at least 1), and the window after an answer that
    // took `answeredAfter` seconds (it only grows, at most to a day).
    static uint32_t PingSliceSeconds(uint32_t window, uint32_t slices);
    static uint32_t GrownPingWindow(uint32_t window, uint32_t answeredAfter, uint32_t quantum);

private:
    void DispatchStreamMessage(std::unique_ptr<CMessage> message);
    void KeepControlReply(std::unique_ptr<CMessage> message);
    // Readies the wait for the next request's reply, after letting in and
    // dropping a reply still owed to a wait that ended (at most the
    // control-message time-out). 0, or why no request may go out: 0x84140100
    // while the server communication logs off or once the link is down,
    // 0x88040105 when the wait for the owed reply is abandoned.
    int32_t ExpectControlReply();
    int32_t SendControlRequest(const std::vector<ConsumerEntry>& entries, uint8_t type);
    // How long the control lock is waited for: the lock time-out, cut to
    // what is left of the library's answer on a thread answering it.
    int32_t ControlLockWait() const;
    // 0 once the control lock is held; 0x88040105 when the library's answer
    // could wait no longer for it; throws 0x88040101 on a lock time-out.
    int32_t HoldControlLock(CScopedLock& control, int32_t wait);
    // The first sign of a lost link in a connected period asks for a reconnect.
    void ReportLostLink();
    std::shared_ptr<IConnection> CurrentConnection();
    // Ends the connected period (a connect in progress no longer counts) and
    // hands over the connection.
    std::shared_ptr<IConnection> EndConnectedPeriod();
    // Connections left by a Disconnect on their own receive thread, released
    // here on another thread.
    void ReleaseRetiredConnections();

    void DoPings();
    // How the wait for a ping's answer ended: answered, or not (the window ran
    // out, the link went down, pinging was stopped or paused).
    struct PingWait {
        bool answered = false;
        bool linkDown = false;
    };
    // Waits up to window seconds, in slices, for the answer to the ping just
    // sent; a window of 0 counts as answered.
    PingWait WaitForPingAnswer(uint32_t window, uint32_t slices);
    // Sleeps on the ping thread until woken or the time is up (-1: no limit).
    void PingSleep(int64_t milliseconds);

    // The link.
    std::mutex m_linkMutex;
    std::shared_ptr<IConnection> m_connection;
    std::vector<std::shared_ptr<IConnection>> m_retired;
    std::atomic<uint64_t> m_generation{0};
    std::atomic<bool> m_connected{false};
    // Set once the current connected period reported its lost link (and while
    // there is no connected period).
    std::atomic<bool> m_lostLinkReported{true};
    // Set when the connected period ended on a frame that cannot be read.
    std::atomic<bool> m_lostToUnreadableFrame{false};

    CRecursiveLock m_receiveLock;
    CRecursiveLock m_controlLock;
    CRecursiveLock m_sendLock;
    // Under the receive lock.
    std::map<std::string, IListener*> m_consumers;
    CFrameAssembler m_assembler;

    // The control reply kept for the requester.
    std::mutex m_replyMutex;
    std::condition_variable m_replyChanged;
    std::unique_ptr<CServerControlMessage> m_reply;
    // Control requests sent on the current link, and the replies counted
    // there (one given up for dropped counts as come); the reply numbered as
    // the last request is that request's. Under m_replyMutex.
    uint64_t m_requestsSent = 0;
    uint64_t m_repliesCounted = 0;
    // The owed reply being awaited (the request count and the link it was
    // owed on, counted per connect) and since when, in steady milliseconds.
    uint64_t m_linksMade = 0;
    uint64_t m_owedAwaitedFor = 0;
    uint64_t m_owedAwaitedOnLink = 0;
    int64_t m_owedAwaitedSince = 0;
    // Waits abandoned so far, and the count when the awaited request went
    // out; under m_replyMutex.
    uint64_t m_abandonedWaits = 0;
    uint64_t m_abandonedBeforeRequest = 0;
    std::atomic<bool> m_lastReplyMissing{false};

    // The ping thread's state.
    std::mutex m_pingMutex;
    std::condition_variable m_pingChanged;
    vsm::platform::OwnedThread m_pingThread;
    bool m_pingThreadRunning = false;
    bool m_keepPinging = false;
    bool m_pingsPaused = false;
    bool m_answerSignalled = false;
    bool m_waitingForAnswer = false;
    bool m_wake = false;
    uint64_t m_answers = 0;
    uint64_t m_pingThreadEnds = 0;

    std::atomic<int64_t> m_secondMs{1000};
    std::atomic<int32_t> m_lockTimeoutMs{kLockTimeoutMs};
    std::atomic<uint32_t> m_frameLengthLimit{kDefaultFrameLengthLimit};
};

CMessageManager* CreateMessageManager();
CMessageManager* GetMessageManager();
void DestroyMessageManager();

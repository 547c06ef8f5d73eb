#include "channel/Messenger.h"

#include "channel/MsgBlockReader.h"
#include "channel/VsmMsgCodes.h"
#include "foundation/LogScope.h"
#include "foundation/Memory.h"
#include "platform/window/Window.h"

#ifdef VSM_CONTROL_BUILD
#include "foundation/HostAnswerDeadline.h"
#include "persistence/Status.h"
#else
#include "foundation/ErrorCodes.h"
#include "foundation/NetworkPrefs.h"
#include "platform/Clock.h"
#include "platform/window/ProcessEndWatch.h"
#include "platform/window/Timer.h"
#endif

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

namespace wnd = vsm::platform;

namespace {

#ifndef VSM_CONTROL_BUILD
// The timer of the probes of a peer that holds work, its interval, and how
// long one probe waits for its answer (milliseconds): a peer silent for the
// time-out is lost within a second after it.
constexpr uint32_t kPeerProbeTimer = 1;
constexpr uint32_t kProbeInterval = 1000;
constexpr int64_t kProbeWait = 50;
#endif

// The serialised block: its size bytes, then its payload bytes, in one block of
// VsmAllocate; null when memory is refused.
unsigned char* Serialise(const CVsmMsg* block, int32_t& length) {
    const void* payload = block->GetPayload();
    int32_t payloadSize = block->hasPayload == 1 ? block->GetPayloadSize() : 0;
    if (!payload || payloadSize < 0)
        payloadSize = 0;
    const int64_t total = static_cast<int64_t>(block->size) + payloadSize;
    if (total > INT32_MAX)
        return nullptr;
    auto* bytes = static_cast<unsigned char*>(VsmAllocate(static_cast<int32_t>(total)));
    if (!bytes)
        return nullptr;
    std::memcpy(bytes, block, static_cast<size_t>(block->size));
    if (block->hasPayload == 1 && block->size >= VSM_MSG_PAYLOAD_HEADER_SIZE) {
        // The payload slot means nothing to the receiver; the size says what follows.
        CVsmPayloadMsg head = *static_cast<const CVsmPayloadMsg*>(block);
        head.payloadSize = payloadSize;
        head.payload = 0;
        std::memcpy(bytes, &head, sizeof head);
    }
    if (payloadSize > 0)
        std::memcpy(bytes + block->size, payload, static_cast<size_t>(payloadSize));
    length = static_cast<int32_t>(total);
    return bytes;
}

} // namespace

CMessenger::CMessenger() {
    m_window = wnd::createWindow(
        "", [this](wnd::WindowHandle, uint32_t message, wnd::WParam wParam, wnd::LParam lParam) {
            return ProcessWindowMessage(message, wParam, lParam);
        });
}

CMessenger::~CMessenger() {
    if (m_window)
        wnd::destroyWindow(m_window);
    for (const auto& [address, item] : m_posted)
        FreePosted(address, item);
}

void CMessenger::FreePosted(void* address, const PostedItem& item) {
    if (item.isReadBlock)
        CVsmMsg::Free(static_cast<CVsmMsg*>(address));
    else
        VsmDeallocate(address);
}

bool CMessenger::Post(void* address, PostedItem item) {
    {
        std::lock_guard lock(m_mutex);
        m_posted[address] = item;
    }
    if (wnd::postMessage(m_window, WM_VSM_POSTED_MSG, reinterpret_cast<wnd::WParam>(address),
                         item.length))
        return true;
    PostedItem taken;
    if (TakePosted(address, taken))
        FreePosted(address, taken);
    return false;
}

bool CMessenger::TakePosted(void* address, PostedItem& item) {
    std::lock_guard lock(m_mutex);
    auto it = m_posted.find(address);
    if (it == m_posted.end())
        return false;
    item = it->second;
    m_posted.erase(it);
    return true;
}

int32_t CMessenger::RegisterForMsg(int32_t code, int32_t handlerId, MsgCallback callback) {
    std::lock_guard lock(m_mutex);
    m_handlers[handlerId][code] = std::move(callback);
    return 0;
}

void CMessenger::UnregisterForMsg(int32_t code, int32_t handlerId, const void* owner) {
    std::lock_guard lock(m_mutex);
    auto handler = m_handlers.find(handlerId);
    if (handler == m_handlers.end())
        return;
    auto entry = handler->second.find(code);
    if (entry != handler->second.end() && entry->second.Owner() == owner)
        handler->second.erase(entry);
}

int32_t CMessenger::SendMsg(int32_t code, int32_t handlerId, bool wait, bool post) {
    CVsmMsg block(code);
    return SendMsg(&block, handlerId, wait, post);
}

int32_t CMessenger::SendMsg(CVsmMsg* block, int32_t handlerId, bool wait, bool post) {
    if (!block)
        return 0;
    block->handlerId = handlerId;
    return SendRemoteMsg(block, wait && !post, post);
}

void CMessenger::DropPostedTo(int32_t handlerId) {
    // Marked rather than freed: the window's message that names the address
    // is still queued, and frees it when it comes.
    std::lock_guard lock(m_mutex);
    for (auto& [address, item] : m_posted) {
        int32_t receiver = 0;
        if (item.isReadBlock)
            receiver = static_cast<const CVsmMsg*>(address)->handlerId;
        else if (item.length >= static_cast<int32_t>(sizeof(CVsmMsg)))
            std::memcpy(&receiver,
                        static_cast<const unsigned char*>(address) + offsetof(CVsmMsg, handlerId),
                        sizeof receiver);
        else
            continue;
        if (receiver == handlerId)
            item.dropped = true;
    }
}

void CMessenger::SetIs3PA() {
    std::lock_guard lock(m_mutex);
    m_is3PA = true;
}

void CMessenger::SetRemoteWnd(VsmWindowHandle window) {
    std::lock_guard lock(m_mutex);
    m_remoteWindow = window;
}

VsmWindowHandle CMessenger::GetRemoteWnd() {
    std::lock_guard lock(m_mutex);
    return m_remoteWindow;
}

void CMessenger::RegisterLocalWnd() {
    const VsmWindowHandle remote = GetRemoteWnd();
#ifdef VSM_CONTROL_BUILD
    if (!wnd::isWindow(remote))
        return;
#endif
    wnd::sendMessage(remote, WM_VSM_REGISTER_WND, m_window, 0);
}

#ifdef VSM_CONTROL_BUILD
void CMessenger::UnregisterLocalWnd() {
    const VsmWindowHandle remote = GetRemoteWnd();
    if (wnd::isWindow(remote))
        wnd::sendMessage(remote, WM_VSM_REGISTER_WND, 0, 0);
}
#endif

int32_t CMessenger::SendRemoteMsg(CVsmMsg* block, bool wait, bool post) {
    return SendRemoteMsgWin(block, wait, post);
}

int32_t CMessenger::SendRemoteMsgWin(CVsmMsg* block, bool wait, bool post) {
    const std::optional<int32_t> result = Transmit(block, post);
    return wait && result ? *result : 0;
}

std::optional<int32_t> CMessenger::SendMsgToPeer(CVsmMsg* block, int32_t handlerId, bool wait) {
    if (!block)
        return std::nullopt;
    block->handlerId = handlerId;
    const std::optional<int32_t> result = Transmit(block, false);
    if (result && !wait && *result != VSM_E_PEER_SILENT)
        return 0;
    return result;
}

void CMessenger::SetPeerLostListener(PeerLostListener listener) {
    std::lock_guard lock(m_mutex);
    m_peerLost = std::move(listener);
}

uint64_t CMessenger::PeerRegistrations() {
    std::lock_guard lock(m_mutex);
    return m_registrations;
}

void CMessenger::SetPeerWorkQuery(std::function<bool()> holdsWork) {
    std::lock_guard lock(m_mutex);
    m_peerWork = std::move(holdsWork);
}

void CMessenger::LosePeer(VsmWindowHandle window, PeerLoss loss) {
    {
        std::lock_guard lock(m_mutex);
        if (window == 0 || m_remoteWindow != window)
            return;
        m_remoteWindow = 0;
        m_lostWindows.insert(window);
        m_lossesToTell.emplace_back(loss, std::exchange(m_peerRegistration, UINT64_MAX));
    }
#ifndef VSM_CONTROL_BUILD
    // A silent peer that runs again learns that it was dropped, as from a
    // library that went, and ends rather than carry on with work nobody
    // takes any more; so does a peer another took the place of (a relaunch),
    // which would otherwise run on beside it for nothing.
    // Sent without waiting for the answer: a post to a stopped process would
    // wait for it to take the message.
    if (loss == PeerLoss::Silent || (loss == PeerLoss::Replaced && window != m_window))
        wnd::sendMessageAnsweredBefore(window, WM_VSM_REGISTER_WND, 0, 0,
                                       wnd::steadyMilliseconds());
#endif
    // Told from the queue, after the blocks the peer sent before it went.
    wnd::postMessage(m_window, WM_VSM_PEER_LOST, 0, 0);
}

void CMessenger::OnMsgPeerLost() {
    for (;;) {
        PeerLostListener listener;
        PeerLoss loss = PeerLoss::Ended;
        {
            // Only the losses noted here are told: the message itself may come
            // from anywhere.
            std::lock_guard lock(m_mutex);
            if (m_lossesToTell.empty())
                return;
            loss = m_lossesToTell.front().first;
            m_tellingRegistration = m_lossesToTell.front().second;
            m_lossesToTell.pop_front();
            listener = m_peerLost;
        }
        if (listener)
            listener(loss);
        m_tellingRegistration = UINT64_MAX;
    }
}

bool CMessenger::IsFromLostPeer(wnd::WParam sender) {
    std::lock_guard lock(m_mutex);
    return sender != 0 && sender <= UINT32_MAX &&
           m_lostWindows.count(static_cast<VsmWindowHandle>(sender)) > 0;
}

std::optional<int32_t> CMessenger::Transmit(CVsmMsg* block, bool post) {
    CLogScope scope(LOG_SOURCE_UTIL, "CMessenger::SendRemoteMsgWin");
    if (!vsm::msgblock::IsSendableMsg(block)) {
        VSM_LOG(LOG_LEVEL_ERROR, "Malformed block not sent, code " << (block ? block->code : 0));
        return std::nullopt;
    }
    if (post) {
        int32_t length = 0;
        unsigned char* bytes = Serialise(block, length);
        if (!bytes) {
            VSM_LOG(LOG_LEVEL_ERROR, "No memory to send block " << block->code);
            return std::nullopt;
        }
        // The bytes belong to the own window's handler from here on.
        Post(bytes, PostedItem{length, false});
        return 0;
    }
    const VsmWindowHandle remote = GetRemoteWnd();
    if (remote == 0)
        return std::nullopt;
    // The block's bytes and its payload go out as two runs, the payload from
    // where it lies; only a payload block's head is copied, to clear its slot.
    wnd::CopyData copy{0, static_cast<uint32_t>(block->size), block};
    std::unique_ptr<unsigned char[]> head;
    if (block->hasPayload == 1 && block->size >= VSM_MSG_PAYLOAD_HEADER_SIZE) {
        const void* payload = block->GetPayload();
        const int32_t payloadSize = payload ? std::max(block->GetPayloadSize(), 0) : 0;
        if (static_cast<int64_t>(block->size) + payloadSize > INT32_MAX) {
            VSM_LOG(LOG_LEVEL_ERROR, "Block " << block->code << " too large to send");
            return std::nullopt;
        }
        head.reset(new (std::nothrow) unsigned char[static_cast<size_t>(block->size)]);
        if (!head) {
            VSM_LOG(LOG_LEVEL_ERROR, "No memory to send block " << block->code);
            return std::nullopt;
        }
        std::memcpy(head.get(), block, static_cast<size_t>(block->size));
        // The payload slot means nothing to the receiver; the size says what
        // follows. Both are the fields right after the 16-byte header.
        const uint32_t noSlot = 0;
        std::memcpy(head.get() + VSM_MSG_HEADER_SIZE, &payloadSize, sizeof payloadSize);
        std::memcpy(head.get() + VSM_MSG_HEADER_SIZE + sizeof payloadSize, &noSlot, sizeof noSlot);
        copy.data = head.get();
        copy.tailSize = static_cast<uint32_t>(payloadSize);
        copy.tail = payloadSize > 0 ? payload : nullptr;
    }
#ifdef VSM_CONTROL_BUILD
    const auto answer = wnd::sendMessageAnswered(remote, wnd::WM_COPYDATA, m_window,
                                                 reinterpret_cast<wnd::LParam>(&copy));
    if (!answer)
        return std::nullopt;
#else
    // The host's thread never waits on its peer without end: a peer that
    // leaves a send unanswered past the control-message time-out (stopped,
    // hung) is lost as one whose process ended, and its late answers change
    // nothing.
    const int64_t deadline =
        wnd::steadyMilliseconds() +
        CNetworkPrefs::Milliseconds(GetNetworkPrefs()->m_cntlMsgRspTimeout.load());
    const auto answer = wnd::sendMessageAnsweredBefore(
        remote, wnd::WM_COPYDATA, m_window, reinterpret_cast<wnd::LParam>(&copy), deadline);
    if (!answer) {
        const bool silent = wnd::steadyMilliseconds() >= deadline;
        VSM_LOG(LOG_LEVEL_ERROR, "Block " << block->code
                                          << (silent ? " unanswered in time" : " not taken")
                                          << ": the control application is lost");
        LosePeer(remote, silent ? PeerLoss::Silent : PeerLoss::Ended);
        if (silent)
            return VSM_E_PEER_SILENT;
        return std::nullopt;
    }
#endif
    return static_cast<int32_t>(*answer);
}

wnd::MessageResult CMessenger::ProcessWindowMessage(uint32_t message, wnd::WParam wParam,
                                                    wnd::LParam lParam) {
    switch (message) {
    case wnd::WM_COPYDATA:
        return OnMsgRemoteMsg(wParam, lParam);
    case WM_VSM_POSTED_MSG:
        return OnMsgPostRemoteMsg(wParam, lParam);
    case WM_VSM_REGISTER_WND:
        return OnMsgRegisterWnd(wParam);
    case WM_VSM_PEER_LOST:
        OnMsgPeerLost();
        return 0;
#ifdef VSM_CONTROL_BUILD
    case WM_VSM_PROBE:
        // Answered by the window's thread: a program that serves it is alive.
        return 1;
#else
    case wnd::WM_TIMER:
        if (wParam == kPeerProbeTimer) {
            ProbePeer();
            return 0;
        }
        return wnd::defaultWindowProc(m_window, message, wParam, lParam);
#endif
    default:
        return wnd::defaultWindowProc(m_window, message, wParam, lParam);
    }
}

int32_t CMessenger::OnMsgRemoteMsg(wnd::WParam wParam, wnd::LParam lParam) {
    CLogScope scope(LOG_SOURCE_UTIL, "CMessenger::OnMsgRemoteMsg");
    if (IsFromLostPeer(wParam)) {
        VSM_LOG(LOG_LEVEL_WARNING, "Block of a lost peer dropped");
        return 0;
    }
    auto* copy = reinterpret_cast<wnd::CopyData*>(lParam);
    if (!copy || (!copy->data && copy->size > 0) || (!copy->tail && copy->tailSize > 0))
        return 0;
    vsm::msgblock::ReceivedRuns runs;
    runs.head = copy->data;
    runs.headLength = copy->data ? copy->size : 0;
    runs.tail = copy->tail;
    runs.tailLength = copy->tail ? copy->tailSize : 0;
    // A tail that came from another process is read straight into a block
    // that can become the payload.
    runs.tailBlock = &copy->tailBlock;
    std::string reason;
    CVsmMsg* block = vsm::msgblock::ReadReceivedMsg(runs, reason);
    if (!block) {
        VSM_LOG(LOG_LEVEL_ERROR, "Received block dropped: " << reason);
        return 0;
    }
    bool is3PA = false;
    {
        std::lock_guard lock(m_mutex);
        is3PA = m_is3PA;
    }
    if (is3PA) {
        // Handled later from the host's own loop, never inside the peer's send:
        // the block read now waits as it is, its payload not copied again.
        Post(block, PostedItem{block->size, true});
        return 0;
    }
#ifdef VSM_CONTROL_BUILD
    // The library waits for this answer no longer than its own time-out.
    const CHostAnswerScope answering;
#endif
    return ReceiveMsg(block);
}

int32_t CMessenger::OnMsgPostRemoteMsg(wnd::WParam wParam, wnd::LParam) {
    CLogScope scope(LOG_SOURCE_UTIL, "CMessenger::OnMsgPostRemoteMsg");
    void* address = reinterpret_cast<void*>(wParam);
    PostedItem item;
    if (!address || !TakePosted(address, item)) {
        VSM_LOG(LOG_LEVEL_ERROR, "Posted block of unknown origin ignored");
        return 0;
    }
    if (item.dropped) {
        FreePosted(address, item);
        return 0;
    }
    if (item.isReadBlock) {
        ReceiveMsg(static_cast<CVsmMsg*>(address));
        return 0;
    }
    std::string reason;
    CVsmMsg* block =
        vsm::msgblock::ReadReceivedMsg(address, static_cast<size_t>(item.length), reason);
    VsmDeallocate(address);
    if (!block) {
        VSM_LOG(LOG_LEVEL_ERROR, "Posted block dropped: " << reason);
        return 0;
    }
    ReceiveMsg(block);
    return 0;
}

int32_t CMessenger::OnMsgRegisterWnd(wnd::WParam wParam) {
    CLogScope scope(LOG_SOURCE_UTIL, "CMessenger::OnMsgRegisterWnd");
    const auto window = static_cast<VsmWindowHandle>(wParam);
#ifdef VSM_CONTROL_BUILD
    // Only windows of the user's own live processes are known to the window
    // system; anything else is not taken as the peer.
    if (wParam > UINT32_MAX || (window != 0 && !wnd::isWindow(window))) {
        VSM_LOG(LOG_LEVEL_WARNING, "Registration of unknown window " << wParam << " ignored");
        return 0;
    }
#endif
#ifndef VSM_CONTROL_BUILD
    // The peer that says it goes is lost as one that ended; a peer taken
    // again is heard again.
    if (window == 0) {
        LosePeer(GetRemoteWnd(), PeerLoss::Unregistered);
        return 0;
    }
    // A control application started in the place of one that still runs
    // takes over: only the current one's blocks count.
    if (const VsmWindowHandle replaced = GetRemoteWnd(); replaced != window)
        LosePeer(replaced, PeerLoss::Replaced);
    {
        std::lock_guard lock(m_mutex);
        m_lostWindows.erase(window);
        m_remoteWindow = window;
        m_peerRegistration = ++m_registrations;
    }
    WatchPeer(window);
    StartPeerProbes();
#else
    SetRemoteWnd(window);
#endif
#ifdef VSM_CONTROL_BUILD
    if (window == 0) {
        // The library let go of this program (it went, or dropped it): what
        // was done for it is nobody's any more.
        PeerLostListener listener;
        {
            std::lock_guard lock(m_mutex);
            listener = m_peerLost;
        }
        if (listener)
            listener(PeerLoss::Unregistered);
        CStatus* status = CStatus::GetStatus();
        if (status && status->GetMode() == APP_MODE_COLLABORATION && wnd::mainWindow() != 0)
            wnd::postMessage(wnd::mainWindow(), wnd::WM_CLOSE, 0, 0);
    }
#endif
    return 0;
}

#ifndef VSM_CONTROL_BUILD
void CMessenger::StartPeerProbes() {
    // The time-out is read only when a probe goes: a test or a user sets it
    // before the library's first wait.
    m_probeSentAt = 0;
    wnd::setTimer(m_window, kPeerProbeTimer, kProbeInterval);
}

void CMessenger::ProbePeer() {
    const VsmWindowHandle remote = GetRemoteWnd();
    std::function<bool()> holdsWork;
    {
        std::lock_guard lock(m_mutex);
        holdsWork = m_peerWork;
    }
    const int64_t now = wnd::steadyMilliseconds();
    if (remote == 0 || remote != m_probedWindow || !holdsWork || !holdsWork()) {
        // Nothing waits on this peer: its silence starts counting from now.
        m_probedWindow = remote;
        m_probeSentAt = 0;
        return;
    }
    // Each probe holds the host's thread only briefly; the peer is lost once
    // it has answered none for the time-out (a post to it would wait for a
    // stopped process to take it).
    if (wnd::sendMessageAnsweredBefore(remote, WM_VSM_PROBE, m_window, 0, now + kProbeWait)) {
        m_probeSentAt = 0;
        return;
    }
    if (m_probeSentAt == 0)
        m_probeSentAt = now;
    const int64_t timeout =
        CNetworkPrefs::Milliseconds(GetNetworkPrefs()->m_cntlMsgRspTimeout.load());
    if (wnd::steadyMilliseconds() - m_probeSentAt < timeout)
        return;
    CLogScope scope(LOG_SOURCE_UTIL, "CMessenger::ProbePeer");
    VSM_LOG(LOG_LEVEL_ERROR, "Probes unanswered in time: the control application is lost");
    m_probeSentAt = 0;
    LosePeer(remote, PeerLoss::Silent);
}

void CMessenger::WatchPeer(VsmWindowHandle window) {
    if (window == m_watchedWindow)
        return;
    // Without a watch the loss shows at the next send instead.
    // The watch outlives a messenger deleted before the process ends.
    const std::weak_ptr<CMessenger*> self = m_self;
    if (wnd::watchWindowProcessEnd(window, [self, window] {
            const std::shared_ptr<CMessenger*> alive = self.lock();
            if (!alive)
                return;
            CMessenger& messenger = **alive;
            if (messenger.m_watchedWindow == window)
                messenger.m_watchedWindow = 0;
            messenger.LosePeer(window, PeerLoss::Ended);
        }))
        m_watchedWindow = window;
}
#endif

int32_t CMessenger::ReceiveMsg(CVsmMsg* block) {
    MsgCallback callback;
    {
        std::lock_guard lock(m_mutex);
        auto handler = m_handlers.find(block->handlerId);
        if (handler != m_handlers.end()) {
            auto entry = handler->second.find(block->code);
            if (entry != handler->second.end())
                callback = entry->second;
        }
    }
    if (!callback) {
        // Nobody takes the block: it is freed here.
        CVsmMsg::Free(block);
        return VSM_E_NO_MSG_RECEIVER;
    }
    try {
        return callback(block);
    } catch (const std::bad_alloc&) {
        // Memory refused to a receiver is its answer; the exception must not
        // reach the loop that dispatched the block (the host's, in the library).
        return VSM_E_OUT_OF_MEMORY;
    }
}

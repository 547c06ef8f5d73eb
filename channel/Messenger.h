#pragma once

#include "channel/IMessenger.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <utility>

// The messenger: a hidden window of the thread that made it, through which the
// two processes exchange message blocks. Blocks from the peer arrive as
// WM_COPYDATA; blocks a process sends itself, and in library mode the peer's
// blocks too, are handled later as WM_VSM_POSTED_MSG; WM_VSM_REGISTER_WND tells
// it the peer's window.
class CMessenger : public IMessenger {
public:
    CMessenger();
    ~CMessenger() override;
    CMessenger(const CMessenger&) = delete;
    CMessenger& operator=(const CMessenger&) = delete;

    // False when the window could not be made.
    bool IsValid() const { return m_window != 0; }

    int32_t RegisterForMsg(int32_t code, int32_t handlerId, MsgCallback callback) override;
    void UnregisterForMsg(int32_t code, int32_t handlerId, const void* owner) override;
    int32_t SendMsg(int32_t code, int32_t handlerId, bool wait, bool post) override;
    int32_t SendMsg(CVsmMsg* block, int32_t handlerId, bool wait, bool post) override;
    std::optional<int32_t> SendMsgToPeer(CVsmMsg* block, int32_t handlerId, bool wait) override;
    void DropPostedTo(int32_t handlerId) override;
    void SetPeerLostListener(PeerLostListener listener) override;
    void SetPeerWorkQuery(std::function<bool()> holdsWork) override;
    uint64_t PeerRegistrations() override;
    uint64_t LostPeerRegistration() override { return m_tellingRegistration; }
    void SetIs3PA() override;
    void SetRemoteWnd(VsmWindowHandle window) override;
    void RegisterLocalWnd() override;
#ifdef VSM_CONTROL_BUILD
    void UnregisterLocalWnd() override;
#endif
    VsmWindowHandle GetLocalWnd() override {
        return m_window;
    }
    VsmWindowHandle GetRemoteWnd() override;

    int32_t SendRemoteMsg(CVsmMsg* block, bool wait, bool post);
    int32_t SendRemoteMsgWin(CVsmMsg* block, bool wait, bool post);
    // Hands the block to its callback, which owns it from then on; a block
    // without callback is freed here and gives 0x88040135.
    int32_t ReceiveMsg(CVsmMsg* block);

private:
    // Sends or posts the block; when sent, the peer's answer, nothing when no
    // peer answered. A post counts as answered with 0.
    std::optional<int32_t> Transmit(CVsmMsg* block, bool post);
    vsm::platform::MessageResult ProcessWindowMessage(uint32_t message,
                                                      vsm::platform::WParam wParam,
                                                      vsm::platform::LParam lParam);
    int32_t OnMsgRemoteMsg(vsm::platform::WParam wParam, vsm::platform::LParam lParam);
    int32_t OnMsgPostRemoteMsg(vsm::platform::WParam wParam, vsm::platform::LParam lParam);
    int32_t OnMsgRegisterWnd(vsm::platform::WParam wParam);
    // The peer's window is forgotten, its later blocks dropped, and the loss
    // told to the listener from the own window's queue; nothing when the
    // window is no longer the peer's.
    void LosePeer(VsmWindowHandle window, PeerLoss loss);
    void OnMsgPeerLost();
    // Whether a block from that sender comes from a peer that was lost.
    bool IsFromLostPeer(vsm::platform::WParam sender);
#ifndef VSM_CONTROL_BUILD
    // Watches the process of the window that registered as the peer.
    void WatchPeer(VsmWindowHandle window);
    // Starts the probes' timer for the peer that registered.
    void StartPeerProbes();
    // A tick of the probes' timer: probes a peer that holds work, and loses
    // one that has answered no probe for the time-out.
    void ProbePeer();
#endif

    // What a WM_VSM_POSTED_MSG names: the serialised copy of a block this
    // process posted, to be read within its length, or a peer's block that was
    // read and checked on arrival.
    struct PostedItem {
        int32_t length = 0;
        bool isReadBlock = false;
        // Freed unhandled when its message comes: its receiver went.
        bool dropped = false;
    };

    // Takes a posted item out of the set of those not yet handled; false for an
    // address this messenger did not post.
    bool TakePosted(void* address, PostedItem& item);
    bool Post(void* address, PostedItem item);
    static void FreePosted(void* address, const PostedItem& item);

    VsmWindowHandle m_window = 0;
    std::mutex m_mutex; // guards the table, the mode, the remote window and m_posted
    std::map<int32_t, std::map<int32_t, MsgCallback>> m_handlers;
    bool m_is3PA = false;
    VsmWindowHandle m_remoteWindow = 0;
    // Items posted to the own window and not yet handled: freed with the
    // messenger when it goes first, and the only addresses WM_VSM_POSTED_MSG
    // may name. The length in the message is not trusted.
    std::map<void*, PostedItem> m_posted;
    PeerLostListener m_peerLost;
    // The peers lost, each until it registers again; and the losses not yet
    // told to the listener.
    std::set<VsmWindowHandle> m_lostWindows;
    std::deque<std::pair<PeerLoss, uint64_t>> m_lossesToTell;
    // Registrations of peers so far, the current peer's number among them,
    // and the lost peer's while its loss is told (guarded by the mutex but
    // the last, which is the own window's thread's). A peer that never
    // registered (set directly) has no number: it counts as the latest.
    uint64_t m_registrations = 0;
    uint64_t m_peerRegistration = UINT64_MAX;
    uint64_t m_tellingRegistration = UINT64_MAX;
    // The window whose process is watched, on the own window's thread only,
    // and what tells the watch that the messenger is still there.
    VsmWindowHandle m_watchedWindow = 0;
    // Asked whether the peer holds work (guarded by the mutex); the window
    // probed and when its first unanswered probe went, 0 while it answers
    // (own window's thread only).
    std::function<bool()> m_peerWork;
    VsmWindowHandle m_probedWindow = 0;
    int64_t m_probeSentAt = 0;
    std::shared_ptr<CMessenger*> m_self = std::make_shared<CMessenger*>(this);
};

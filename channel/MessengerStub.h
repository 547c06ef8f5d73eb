/*
 * Implements IMessenger without a window, a handler table or any other state, so its methods can
 * be called in any order and as often as wanted.
 */
#pragma once

#include "channel/IMessenger.h"

// The messenger before there is one: sends and registrations return 0x88040137
// and nothing happens.
class CMessengerStub : public IMessenger {
public:
    int32_t RegisterForMsg(int32_t code, int32_t handlerId, MsgCallback callback) override;
    void UnregisterForMsg(int32_t, int32_t, const void*) override {}
    int32_t SendMsg(int32_t code, int32_t handlerId, bool wait, bool post) override;
    int32_t SendMsg(CVsmMsg* block, int32_t handlerId, bool wait, bool post) override;
    // No value means that no peer answered, which a caller can tell from an answer of 0.
    std::optional<int32_t> SendMsgToPeer(CVsmMsg*, int32_t, bool) override { return std::nullopt; }
    void SetPeerLostListener(PeerLostListener) override {}
    void SetPeerWorkQuery(std::function<bool()>) override {}
    uint64_t PeerRegistrations() override { return 0; }
    // The same number CMessenger holds until it tells a loss, so it stays apart from the count of
    // 0 registrations above.
    uint64_t LostPeerRegistration() override { return UINT64_MAX; }
    void DropPostedTo(int32_t) override {}
    void SetIs3PA() override {}
    void SetRemoteWnd(VsmWindowHandle) override {}
    void RegisterLocalWnd() override {}
#ifdef VSM_CONTROL_BUILD
    void UnregisterLocalWnd() override {}
#endif
    VsmWindowHandle GetLocalWnd() override {
        return 0;
    }
    VsmWindowHandle GetRemoteWnd() override {
        return 0;
    }
};

#pragma once

#include "channel/BFunctor1.h"
#include "channel/VsmMsg.h"
#include "platform/Export.h"
#include "platform/window/WindowTypes.h"

#include <cstdint>
#include <functional>
#include <optional>

using MsgCallback = CBFunctor1<CVsmMsg*>;
using VsmWindowHandle = vsm::platform::WindowHandle;

// How the library's messenger lost its peer: the peer's process ended, the
// peer said it goes (its window unregistered), it left a send unanswered past
// the bound (stopped or hung), or another peer registered in its place.
enum class PeerLoss { Ended, Unregistered, Silent, Replaced };
using PeerLostListener = std::function<void(PeerLoss)>;

// The process's end of the command channel. IMessenger::GetMessenger hands out
// the messenger once CreateMessenger made it, and a stub that refuses every call
// (0x88040137) before that and after Delete.
class VSM_EXPORT IMessenger {
public:
    virtual ~IMessenger() = default;

    // Makes the process-wide messenger, with its window owned by the calling
    // thread, unless one exists; returns it (null when its window cannot be made).
    static IMessenger* CreateMessenger();
    static IMessenger* GetMessenger();
    static void Delete();

    // Stores the callback under (handler id, code), replacing an earlier one.
    virtual int32_t RegisterForMsg(int32_t code, int32_t handlerId, MsgCallback callback) = 0;
    // Removes the callback under (handler id, code) when it is bound to owner.
    virtual void UnregisterForMsg(int32_t code, int32_t handlerId, const void* owner) = 0;
    // Sends a bare block of the code.
    virtual int32_t SendMsg(int32_t code, int32_t handlerId, bool wait, bool post) = 0;
    // Writes the handler id into the block and sends it: to the peer's window
    // and blocking until it is handled, or (post) to this process's own window to
    // be handled later. The result is the receiver's only when waiting.
    virtual int32_t SendMsg(CVsmMsg* block, int32_t handlerId, bool wait, bool post) = 0;
    // Sends the block to the peer's window as SendMsg does without posting, and
    // tells whether a peer took it: the receiver's result when waiting, else 0;
    // 0x88040101 when the library's peer left it unanswered past the bound;
    // nothing when there is no peer window, or it did not answer (gone, or its
    // process ended).
    virtual std::optional<int32_t> SendMsgToPeer(CVsmMsg* block, int32_t handlerId, bool wait) = 0;
    // The library's messenger calls the listener on its window's thread, in
    // turn with the blocks the peer sent before, once the peer it had is lost;
    // blocks that peer sends afterwards are dropped until it registers again.
    // An empty listener removes it.
    virtual void SetPeerLostListener(PeerLostListener listener) = 0;
    // The library's messenger asks the query now and then while it has a
    // peer. While it says the peer holds work for the library, a peer that
    // leaves a probe unanswered for the control-message time-out (stopped,
    // hung) is lost as silent, as one that leaves a send unanswered: nothing
    // the library waits for is held without a bound. Empty: never asked.
    virtual void SetPeerWorkQuery(std::function<bool()> holdsWork) = 0;
    // How many times a peer registered with the library's messenger so far;
    // inside the peer-lost listener, which of those registrations the lost
    // peer made (its number counts from 1; UINT64_MAX, later than any, for a
    // peer that never registered and outside the listener). A caller tells a
    // peer that registered before some moment from one that came after it.
    virtual uint64_t PeerRegistrations() = 0;
    virtual uint64_t LostPeerRegistration() = 0;
    // Blocks posted to the handler and not yet handled are freed unhandled
    // when their turn comes: they were meant for a receiver that goes.
    virtual void DropPostedTo(int32_t handlerId) = 0;
    // Library mode: blocks from the peer are handled later from the own loop.
    virtual void SetIs3PA() = 0;
    virtual void SetRemoteWnd(VsmWindowHandle window) = 0;
    // Registers the own window with the peer's.
    virtual void RegisterLocalWnd() = 0;
#ifdef VSM_CONTROL_BUILD
    // Tells the peer to forget this process's window.
    virtual void UnregisterLocalWnd() = 0;
#endif
    virtual VsmWindowHandle GetLocalWnd() = 0;
    virtual VsmWindowHandle GetRemoteWnd() = 0;
};

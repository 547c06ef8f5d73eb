#pragma once

#include "platform/window/KeptBlock.h"
#include "platform/window/WindowTypes.h"

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace vsm::platform {

class MessageQueue;

// Bytes received into a block of std::malloc; a large one is kept for the
// next receive when it is freed.
struct ReceivedBytes {
    struct Free {
        void operator()(uint8_t* block) const { keepOrFree(block); }
    };
    std::unique_ptr<uint8_t, Free> block;
    size_t size = 0;
};

// A synchronous send waiting for the target window's thread. A sender of this
// process waits until complete() has run; a send from another process is
// answered by the completion handler, on the thread that completes it.
// Completing twice keeps the first outcome. A send that ends without its
// procedure running (the window went, its thread ended) is abandoned: it
// completes with 0 and says that nobody answered.
class PendingSend {
public:
    explicit PendingSend(const Message& message) : m_message(message) {}
    ~PendingSend();
    PendingSend(const PendingSend&) = delete;
    PendingSend& operator=(const PendingSend&) = delete;

    // The runs of a WM_COPYDATA that came from another process; the message's
    // lParam is pointed at a record of them when the procedure runs, which may
    // keep the tail's block.
    void takeCopyData(uintptr_t tag, ReceivedBytes data, ReceivedBytes tail);
    // The sender's queue, woken on completion so its wait can notice.
    void setWaiter(std::shared_ptr<MessageQueue> waiter) { m_waiter = std::move(waiter); }
    // The handler gets the procedure's result, or nothing for an abandoned send.
    void setCompletionHandler(std::function<void(std::optional<MessageResult>)> handler) {
        m_onComplete = std::move(handler);
    }

    Message messageForProcedure();
    const Message& message() const { return m_message; }

    void complete(MessageResult result);
    void abandon();
    bool isDone() const;
    MessageResult result() const;
    bool wasAnswered() const;

private:
    Message m_message;
    bool m_hasCopy = false;
    CopyData m_copy;
    ReceivedBytes m_data;
    ReceivedBytes m_tail;
    std::shared_ptr<MessageQueue> m_waiter;
    std::function<void(std::optional<MessageResult>)> m_onComplete;

    mutable std::mutex m_mutex;
    bool m_isDone = false;
    bool m_answered = false;
    MessageResult m_result = 0;

    void finish(std::optional<MessageResult> outcome);
};

} // namespace vsm::platform

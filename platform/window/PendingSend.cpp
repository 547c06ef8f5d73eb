/*
 * Carries one sent message to the queue that runs it, and the outcome back. The queue takes the
 * message through messageForProcedure and ends it with complete or abandon; both meet in finish,
 * which records the outcome under the mutex and then tells whoever waits.
 */
#include "platform/window/PendingSend.h"

#include "platform/window/MessageQueue.h"

namespace vsm::platform {

PendingSend::~PendingSend() {
    // A procedure that kept the tail owns its block now.
    if (m_hasCopy && !m_copy.tailBlock)
        (void)m_tail.block.release();
}

void PendingSend::takeCopyData(uintptr_t tag, ReceivedBytes data, ReceivedBytes tail) {
    m_data = std::move(data);
    m_tail = std::move(tail);
    m_hasCopy = true;
    m_copy.tag = tag;
    m_copy.size = static_cast<uint32_t>(m_data.size);
    m_copy.data = m_data.size > 0 ? m_data.block.get() : nullptr;
    m_copy.tailSize = static_cast<uint32_t>(m_tail.size);
    m_copy.tail = m_tail.size > 0 ? m_tail.block.get() : nullptr;
    // Doubles as the ownership mark: a procedure that keeps the tail sets this to null, and the
    // destructor then lets the block go without freeing it.
    m_copy.tailBlock = const_cast<void*>(m_copy.tail);
}

Message PendingSend::messageForProcedure() {
    Message message = m_message;
    if (m_hasCopy)
        message.lParam = reinterpret_cast<LParam>(&m_copy);
    return message;
}

void PendingSend::complete(MessageResult result) {
    finish(result);
}

void PendingSend::abandon() {
    finish(std::nullopt);
}

void PendingSend::finish(std::optional<MessageResult> outcome) {
    std::shared_ptr<MessageQueue> waiter;
    std::function<void(std::optional<MessageResult>)> onComplete;
    {
        std::lock_guard lock(m_mutex);
        // The first outcome stands: an abandon after complete(5) leaves the result at 5 and
        // notifies nobody.
        if (m_isDone)
            return;
        m_isDone = true;
        m_answered = outcome.has_value();
        m_result = outcome.value_or(0);
        waiter = std::move(m_waiter);
        onComplete = std::move(m_onComplete);
    }
    // The mutex is free by now: a callback that asks for result() would otherwise lock it a second
    // time on the same thread.
    if (waiter)
        waiter->wakeSender();
    if (onComplete)
        onComplete(outcome);
}

bool PendingSend::isDone() const {
    std::lock_guard lock(m_mutex);
    return m_isDone;
}

MessageResult PendingSend::result() const {
    std::lock_guard lock(m_mutex);
    return m_result;
}

bool PendingSend::wasAnswered() const {
    std::lock_guard lock(m_mutex);
    return m_answered;
}

} // namespace vsm::platform

/*
 * Runs tasks on one thread by pairing each queued entry with a message posted to that thread.
 * enqueue adds both; the message handler calls runNext, which takes the oldest entry. An invoke
 * shares a State between the waiting thread, the queue and the ticket, and its stage, guarded by
 * the State's mutex, decides whether the task runs or is cancelled. Where both locks are held,
 * m_mutex is taken before a State's mutex.
 */
#include "platform/dispatch/Dispatcher.h"

#include "platform/window/MessageLoop.h"
#include "platform/window/MessageQueue.h"

#include <atomic>
#include <exception>

namespace vsm::platform {
namespace {

// The thread message that stands for one task; above the ranges windows use.
constexpr uint32_t kRunTaskMessage = 0xC001;

std::atomic<Dispatcher*> g_uiDispatcher{nullptr};

} // namespace

// For one invoke the stage leaves Waiting either for Cancelled or towards Ran and does not go
// back, so cancel and runNext cannot both win.
struct InvokeTicket::State {
    enum Stage { Waiting, Running, Ran, Cancelled };
    std::mutex mutex;
    std::condition_variable changed;
    Stage stage = Waiting;
    std::exception_ptr failure;

    void finish(Stage final) {
        std::lock_guard lock(mutex);
        stage = final;
        changed.notify_all();
    }
};

InvokeTicket::InvokeTicket() : m_state(std::make_shared<State>()) {}

bool InvokeTicket::cancel() {
    std::lock_guard lock(m_state->mutex);
    if (m_state->stage == State::Waiting)
        m_state->stage = State::Cancelled;
    m_state->changed.notify_all();
    return m_state->stage == State::Cancelled;
}

Dispatcher::Dispatcher() : m_thread(std::this_thread::get_id()), m_queue(MessageQueue::current()) {
    setThreadMessageHandler([this](const Message& message) {
        if (message.message == kRunTaskMessage)
            runNext();
    });
}

Dispatcher::~Dispatcher() {
    // The handler captures this, so it is removed first; then the waiting invokers are released.
    setThreadMessageHandler(nullptr);
    cancelPendingInvokes();
}

bool Dispatcher::enqueue(Entry entry) {
    std::lock_guard lock(m_mutex);
    // Posted under the lock and before the push: runNext cannot look for the entry until it is in
    // m_tasks, and a refused post leaves no entry behind.
    if (!m_queue->post(Message{0, kRunTaskMessage, 0, 0}))
        return false;
    m_tasks.push_back(std::move(entry));
    return true;
}

bool Dispatcher::post(Task task) {
    return enqueue(Entry{std::move(task), nullptr});
}

InvokeResult Dispatcher::invoke(Task task, InvokeTicket* ticket) {
    InvokeTicket own;
    auto state = (ticket ? ticket : &own)->m_state;
    // Queueing here would block the one thread that could run the task.
    if (isDispatcherThread()) {
        {
            std::lock_guard lock(state->mutex);
            if (state->stage == InvokeTicket::State::Cancelled)
                return InvokeResult::Cancelled;
            // Marked Ran before the task starts, so a cancel called from now on returns false.
            state->stage = InvokeTicket::State::Ran;
        }
        task();
        return InvokeResult::Ran;
    }
    if (!enqueue(Entry{std::move(task), state})) {
        state->finish(InvokeTicket::State::Cancelled);
        return InvokeResult::Cancelled;
    }
    std::unique_lock lock(state->mutex);
    state->changed.wait(lock, [&] {
        return state->stage == InvokeTicket::State::Ran ||
               state->stage == InvokeTicket::State::Cancelled;
    });
    // runNext stores failure before finish takes the mutex, so it is complete once Ran is seen
    // here.
    if (state->failure)
        std::rethrow_exception(state->failure);
    return state->stage == InvokeTicket::State::Ran ? InvokeResult::Ran : InvokeResult::Cancelled;
}

void Dispatcher::cancelPendingInvokes() {
    std::lock_guard lock(m_mutex);
    // Cancelled entries stay in m_tasks because their messages are still queued; runNext drops
    // each one when its turn comes.
    for (Entry& entry : m_tasks) {
        if (!entry.invoke)
            continue;
        std::lock_guard stateLock(entry.invoke->mutex);
        if (entry.invoke->stage == InvokeTicket::State::Waiting)
            entry.invoke->stage = InvokeTicket::State::Cancelled;
        entry.invoke->changed.notify_all();
    }
}

void Dispatcher::runNext() {
    Entry entry;
    {
        // The lock is released before the task runs, so the task may itself post.
        std::lock_guard lock(m_mutex);
        if (m_tasks.empty())
            return;
        entry = std::move(m_tasks.front());
        m_tasks.pop_front();
    }
    if (!entry.invoke) {
        entry.task();
        return;
    }
    auto& state = *entry.invoke;
    {
        std::lock_guard lock(state.mutex);
        if (state.stage != InvokeTicket::State::Waiting)
            return;
        state.stage = InvokeTicket::State::Running;
    }
    try {
        entry.task();
    } catch (...) {
        state.failure = std::current_exception();
    }
    state.finish(InvokeTicket::State::Ran);
}

Dispatcher* uiDispatcher() {
    return g_uiDispatcher.load();
}

void setUiDispatcher(Dispatcher* dispatcher) {
    g_uiDispatcher.store(dispatcher);
}

} // namespace vsm::platform

#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// Hands work to one thread, the user-interface thread in the applications:
// post queues a task and returns; invoke waits until the task ran there or was
// cancelled. Each task travels as a message posted to the thread itself, so
// tasks and window messages run in the order they were handed over, on the
// dispatcher's thread only: in its loop and in every pumping wait on it
// (waitPumpingMessages, CSyncEvent::WaitPumpingMessages).
//
// A dispatcher is made and destroyed on its own thread. Invokes still waiting
// when it goes end as cancelled; posted tasks that never ran are dropped.
namespace vsm::platform {

class MessageQueue;

enum class InvokeResult { Ran, Cancelled };

// Lets another thread cancel an invoke whose task has not started. One
// ticket serves one invoke.
class InvokeTicket {
public:
    InvokeTicket();
    // True when the task will never run; false once it started or ended.
    bool cancel();

private:
    friend class Dispatcher;
    struct State;
    std::shared_ptr<State> m_state;
};

class Dispatcher {
public:
    using Task = std::function<void()>;

    virtual ~Dispatcher();
    Dispatcher(const Dispatcher&) = delete;
    Dispatcher& operator=(const Dispatcher&) = delete;

    // Any thread; false when the dispatcher's thread takes no more messages.
    bool post(Task task);
    // Runs the task on the dispatcher's thread and waits for it. On that
    // thread itself it runs at once. An exception of the task reaches the
    // invoker.
    InvokeResult invoke(Task task, InvokeTicket* ticket = nullptr);
    // Every invoke whose task has not started ends as cancelled.
    void cancelPendingInvokes();
    bool isDispatcherThread() const { return std::this_thread::get_id() == m_thread; }

    // The dispatcher's thread only: waits, running tasks and window messages,
    // until one of the descriptors is readable or the time is up (-1: no
    // limit); the results of waitPumpingMessages.
    virtual int waitPumping(const std::vector<int>& descriptors, int milliseconds) = 0;

protected:
    Dispatcher();

private:
    struct Entry {
        Task task;
        std::shared_ptr<InvokeTicket::State> invoke;
    };

    bool enqueue(Entry entry);
    // Runs the oldest task; one per message posted for it.
    void runNext();

    const std::thread::id m_thread;
    std::shared_ptr<MessageQueue> m_queue;
    std::mutex m_mutex;
    std::deque<Entry> m_tasks;
};

// The user-interface thread's dispatcher, installed by the application; null
// until then.
Dispatcher* uiDispatcher();
void setUiDispatcher(Dispatcher* dispatcher);

} // namespace vsm::platform

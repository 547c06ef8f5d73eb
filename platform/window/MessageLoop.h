#pragma once

#include "platform/window/WindowTypes.h"

#include <functional>
#include <vector>

// The calling thread's message queue. Synchronous sends to the thread's windows
// run first (inside every call below), then posted messages in order, then
// WM_QUIT, then due timers as WM_TIMER.
namespace vsm::platform {

// Waits for the next message and removes it; false once it is WM_QUIT.
bool getMessage(Message& message);

// Removes the next message without waiting; false when none waits.
bool peekMessage(Message& message);

// Hands the message to its window's procedure; a message without window goes
// to the thread's message handler, if it has one, and gives 0.
MessageResult dispatchMessage(const Message& message);

// Takes, on the calling thread, the messages posted to the thread itself
// (window 0): a dispatcher runs its tasks this way, in order with the
// thread's window messages. An empty function removes it.
using ThreadMessageHandler = std::function<void(const Message& message)>;
void setThreadMessageHandler(ThreadMessageHandler handler);

// Dispatches everything that waits now, without blocking; returns how many posted
// messages and timers were dispatched. A WM_QUIT found on the way is put back.
int dispatchPendingMessages();

// Makes getMessage return false once the messages posted before are handled.
void postQuitMessage(int exitCode);

// A descriptor that is readable while work waits in the calling thread's queue
// (a send, a posted message, a due timer); for event loops that wait on it.
int queueDescriptor();

// Waits, dispatching the thread's messages, until one of the descriptors is
// readable or the time is up (-1: no limit). Returns the index of the readable
// descriptor, -1 on time-out, -2 on failure. WM_QUIT found on the way is put back
// and ends the wait with -2.
int waitPumpingMessages(const std::vector<int>& descriptors, int milliseconds);

// A thread whose loop is more than this queue (a dispatcher's, Qt's) replaces
// how waitPumpingMessages waits on it. The replacement takes the same
// arguments, gives the same results and serves the thread's window messages
// too. Set on the thread itself; an empty function restores the plain wait.
using PumpingWait = std::function<int(const std::vector<int>& descriptors, int milliseconds)>;
void setThreadPumpingWait(PumpingWait wait);

// The plain wait, for replacements built on it.
int waitPumpingMessagesOnQueue(const std::vector<int>& descriptors, int milliseconds);

} // namespace vsm::platform

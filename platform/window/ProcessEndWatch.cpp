#include "platform/window/ProcessEndWatch.h"

#include "platform/UniqueFd.h"
#include "platform/window/IncomingLink.h"
#include "platform/window/MessageQueue.h"
#include "platform/window/WindowDirectory.h"

#include <cerrno>
#include <memory>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>

namespace vsm::platform {
namespace {

// A process handle the queue watches as it watches a connection: readable
// once the process has ended.
class ProcessEndLink : public IncomingLink {
public:
    ProcessEndLink(UniqueFd process, std::function<void()> ended)
        : m_process(std::move(process)), m_ended(std::move(ended)) {}

    int descriptor() const override { return m_process.get(); }
    bool serveReadable(MessageQueue&) override {
        if (auto ended = std::exchange(m_ended, nullptr))
            ended();
        return false;
    }
    void giveBack() override {}

private:
    UniqueFd m_process;
    std::function<void()> m_ended;
};

} // namespace

bool watchProcessEnd(int32_t pid, uint64_t startTime, std::function<void()> ended) {
#ifdef SYS_pidfd_open
    UniqueFd process(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    if (!process.valid() && errno != ESRCH)
        return false;
    // Gone already, or its id taken by a later process: a descriptor that is
    // readable at once tells it from the queue, as an end would be.
    if (!process.valid() || windowDirectory::processStartTime(pid) != startTime) {
        process = UniqueFd(::eventfd(1, EFD_CLOEXEC));
        if (!process.valid())
            return false;
    }
    return MessageQueue::current()->watchLink(
        std::make_shared<ProcessEndLink>(std::move(process), std::move(ended)));
#else
    (void)pid;
    (void)startTime;
    (void)ended;
    return false;
#endif
}

bool watchWindowProcessEnd(WindowHandle window, std::function<void()> ended) {
#ifdef SYS_pidfd_open
    const std::optional<WindowEntry> entry = windowDirectory::lookup(window);
    if (!entry)
        return false;
    UniqueFd process(static_cast<int>(::syscall(SYS_pidfd_open, entry->pid, 0)));
    // The start time tells the window's process from a later one with its id.
    if (!process.valid() || windowDirectory::processStartTime(entry->pid) != entry->startTime)
        return false;
    return MessageQueue::current()->watchLink(
        std::make_shared<ProcessEndLink>(std::move(process), std::move(ended)));
#else
    (void)window;
    (void)ended;
    return false;
#endif
}

} // namespace vsm::platform

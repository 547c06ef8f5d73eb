#include "shell/HostProcessWatch.h"

#include "platform/window/Window.h"
#include "platform/window/WindowDirectory.h"

#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <sys/syscall.h>
#include <unistd.h>

namespace vsm::shell {
namespace {

// A descriptor that becomes readable when the process ends; -1 when the
// process is gone or the kernel cannot give one.
int OpenProcess(int32_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    return -1;
#endif
}

} // namespace

HostProcessWatch::HostProcessWatch(platform::WindowHandle hostWindow, std::function<void()> ended)
    : m_ended(std::move(ended)), m_context(std::make_unique<QObject>()) {
    if (hostWindow == 0)
        return;
    const std::optional<platform::WindowEntry> entry =
        platform::windowDirectory::lookup(hostWindow);
    if (!entry) {
        // The window was there when the host was linked: a host killed since
        // (while it handed itself over) has ended, not gone unwatched.
        if (platform::isWindow(hostWindow))
            return;
        m_watching = true;
        QTimer::singleShot(0, m_context.get(), [this] { Ended(); });
        return;
    }
    m_process = platform::UniqueFd(OpenProcess(entry->pid));
    // The start time tells the host from a later process with its id.
    if (!m_process.valid() ||
        platform::windowDirectory::processStartTime(entry->pid) != entry->startTime) {
        if (!m_process.valid() && errno != ESRCH)
            return;
        m_watching = true;
        QTimer::singleShot(0, m_context.get(), [this] { Ended(); });
        return;
    }
    m_watching = true;
    m_notifier = std::make_unique<QSocketNotifier>(m_process.get(), QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { Ended(); });
}

HostProcessWatch::~HostProcessWatch() = default;

void HostProcessWatch::Ended() {
    if (m_notifier)
        m_notifier->setEnabled(false);
    if (auto ended = std::exchange(m_ended, nullptr))
        ended();
}

} // namespace vsm::shell

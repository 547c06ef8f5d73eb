#include "shell/TerminationSignals.h"

#include <cerrno>
#include <cstring>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace vsm::shell {
namespace {

sigset_t TerminationSet() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGUSR1);
    sigaddset(&set, SIGUSR2);
    return set;
}

sigset_t EndingSet() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    return set;
}

} // namespace

TerminationEndsProcess::TerminationEndsProcess() {
    const sigset_t set = EndingSet();
    pthread_sigmask(SIG_UNBLOCK, &set, &m_previous);
}

TerminationEndsProcess::~TerminationEndsProcess() {
    pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
}

TerminationSignals::TerminationSignals() {
    const sigset_t set = TerminationSet();
    pthread_sigmask(SIG_BLOCK, &set, &m_previous);
    m_descriptor.reset(::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC));
    if (m_descriptor.get() < 0) {
        // Blocked and never read, the signals would be ignored for good.
        m_failure = std::strerror(errno);
        pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    }
}

TerminationSignals::~TerminationSignals() {
    m_descriptor.reset();
    pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
}

int TerminationSignals::take() {
    int last = 0;
    signalfd_siginfo info{};
    while (::read(m_descriptor.get(), &info, sizeof info) == static_cast<ssize_t>(sizeof info))
        last = static_cast<int>(info.ssi_signo);
    return last;
}

} // namespace vsm::shell

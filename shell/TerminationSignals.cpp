#include "shell/TerminationSignals.h"

#include <algorithm>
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
    for (const int number : kEndingSignals)
        sigaddset(&set, number);
    sigaddset(&set, SIGUSR1);
    sigaddset(&set, SIGUSR2);
    return set;
}

sigset_t EndingSet() {
    sigset_t set;
    sigemptyset(&set);
    for (const int number : kEndingSignals)
        sigaddset(&set, number);
    return set;
}

} // namespace

TerminationEndsProcess::TerminationEndsProcess() {
    // A starter may have set them ignored (a script's background command
    // has SIGINT ignored); the descriptor takes them all the same, and
    // unblocked while ignored a waiting one would be dropped.
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    for (size_t i = 0; i < kEndingSignals.size(); ++i)
        sigaction(kEndingSignals[i], &byDefault, &m_previousActions[i]);
    const sigset_t set = EndingSet();
    pthread_sigmask(SIG_UNBLOCK, &set, &m_previous);
}

TerminationEndsProcess::~TerminationEndsProcess() {
    pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
    for (size_t i = 0; i < kEndingSignals.size(); ++i)
        sigaction(kEndingSignals[i], &m_previousActions[i], nullptr);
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
    // The program has chosen its status: a signal still waiting came too late
    // to be acted on, and unblocked it would end the process by the signal
    // after that status was reported.
    if (m_descriptor.valid())
        take();
    m_descriptor.reset();
    if (!m_holdPastExit)
        pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
}

std::vector<int> TerminationSignals::take() {
    std::vector<int> taken;
    signalfd_siginfo info{};
    while (::read(m_descriptor.get(), &info, sizeof info) == static_cast<ssize_t>(sizeof info))
        taken.push_back(static_cast<int>(info.ssi_signo));
    const sigset_t ending = EndingSet();
    std::stable_partition(taken.begin(), taken.end(),
                          [&](int number) { return sigismember(&ending, number) == 0; });
    return taken;
}

} // namespace vsm::shell

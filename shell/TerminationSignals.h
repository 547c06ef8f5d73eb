#pragma once

#include "platform/UniqueFd.h"

#include <array>
#include <csignal>
#include <string>
#include <vector>

// SIGTERM, SIGINT and SIGHUP as a readable descriptor instead of handlers:
// made first in main, before any thread exists, it blocks them for the
// process's threads (they inherit the mask), so the application's loop learns
// of them by reading the descriptor and can close as the user's close would.
// SIGUSR1 and SIGUSR2 come the same way: they press the delivery's Pause and
// Cancel buttons.
namespace vsm::shell {

// The signals that end the program. A hang-up (the terminal closed) ends it
// as SIGTERM does: with a log-off and the delivery kept.
inline constexpr std::array<int, 3> kEndingSignals = {SIGTERM, SIGINT, SIGHUP};

constexpr bool IsEndingSignal(int signal) {
    for (const int number : kEndingSignals)
        if (number == signal)
            return true;
    return false;
}

class TerminationSignals {
public:
    TerminationSignals();
    ~TerminationSignals();
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    // Readable once a signal is pending; -1 when it cannot be made. The
    // signals are then left unblocked, so they end the process as they would
    // without this object.
    int descriptor() const { return m_descriptor.get(); }
    // Why the descriptor could not be made; empty when it was.
    const std::string& failure() const { return m_failure; }
    // Takes every pending signal, each once, none when none waited. Pause
    // and cancel come before SIGTERM and SIGINT: acted on in this order, an
    // ending signal that came with them is acted on last and wins.
    std::vector<int> take();
    // The program has chosen its status and only exits from here on: the
    // signals stay blocked past this object, so that one arriving during the
    // exit is dropped rather than ending the process by the signal after that
    // status was reported.
    void HoldPastExit() { m_holdPastExit = true; }

private:
    sigset_t m_previous;
    platform::UniqueFd m_descriptor;
    std::string m_failure;
    bool m_holdPastExit = false;
};

// While it lives, the ending signals end the process at once (their default
// action, also where the starter set them ignored) when they reach the
// calling thread, also those already pending: for a wait that has nothing to
// close yet and no loop to read the descriptor.
class TerminationEndsProcess {
public:
    TerminationEndsProcess();
    ~TerminationEndsProcess();
    TerminationEndsProcess(const TerminationEndsProcess&) = delete;
    TerminationEndsProcess& operator=(const TerminationEndsProcess&) = delete;

private:
    sigset_t m_previous;
    struct sigaction m_previousActions[kEndingSignals.size()];
};

} // namespace vsm::shell

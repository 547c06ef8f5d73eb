#pragma once

#include "platform/UniqueFd.h"

#include <array>
#include <csignal>
#include <string>
#include <vector>

// SIGTERM and SIGINT as a readable descriptor instead of handlers: made first
// in main, before any thread exists, it blocks both signals for the process's
// threads (they inherit the mask), so the application's loop learns of them
// by reading the descriptor and can close as the user's close would. SIGUSR1
// and SIGUSR2 come the same way: without windows they press the delivery's
// Pause and Cancel buttons.
namespace vsm::shell {

// The signals that end the program.
inline constexpr std::array<int, 2> kEndingSignals = {SIGTERM, SIGINT};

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

private:
    sigset_t m_previous;
    platform::UniqueFd m_descriptor;
    std::string m_failure;
};

// While it lives, SIGTERM and SIGINT end the process at once (their default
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

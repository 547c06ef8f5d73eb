/*
 * Holds the exit status in process-wide atomics: callers record failures and pending work, and
 * FinalExitStatus weighs them against the loop's result.
 */
#include "shell/ExitStatus.h"

#include <atomic>

namespace vsm::shell {
namespace {

constexpr int kDone = static_cast<int>(ExitStatus::Done);

std::atomic<int> g_recorded{kDone};
std::atomic<int> g_unfinished{kDone};
std::atomic<bool> g_userQuit{false};

} // namespace

void RecordExitFailure(ExitStatus status) {
    int expected = kDone;
    // Swaps only while Done is stored: after UnusableInput (2), a later LogonFailed (3) leaves 2.
    g_recorded.compare_exchange_strong(expected, static_cast<int>(status));
}

void ExpectWork(ExitStatus ifUnfinished) {
    g_unfinished.store(static_cast<int>(ifUnfinished));
}

void MarkWorkDone() {
    // A failure already recorded stays and still decides the status.
    g_unfinished.store(kDone);
}

void RecordUserQuit() {
    g_userQuit.store(true);
}

bool UserQuit() {
    return g_userQuit.load();
}

bool IsWorkUnfinished() {
    return g_unfinished.load() != kDone;
}

int FinalExitStatus(int loopStatus) {
    if (const int recorded = g_recorded.load(); recorded != kDone)
        return recorded;
    // With DeliveryFailed (4) pending and loopStatus 0, the result is 4.
    if (const int unfinished = g_unfinished.load(); unfinished != kDone)
        return unfinished;
    return loopStatus;
}

void ResetExitStatus() {
    g_recorded.store(kDone);
    g_unfinished.store(kDone);
    g_userQuit.store(false);
}

} // namespace vsm::shell

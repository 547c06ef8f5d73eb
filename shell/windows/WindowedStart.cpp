#include "shell/windows/WindowedStart.h"

#include "platform/Clock.h"
#include "platform/window/Window.h"
#include "shell/StartUp.h"
#include "shell/TerminationSignals.h"
#include "transport/ShellMessages.h"

#include <thread>

namespace vsm::shell {
namespace {

// The lock's file in the runtime folder.
constexpr char kInstanceLockName[] = "VesmarControl";
// How often a start waiting for the running copy's window looks again.
constexpr std::chrono::milliseconds kLookAgain{50};

} // namespace

HandOver HandOverToRunningCopy(const CCommandLineInfoEx& line, int64_t deadline) {
    platform::WindowHandle copy = 0;
    for (const std::string& title : kRunningCopyTitles)
        if ((copy = platform::findWindow(title)) != 0)
            break;
    if (copy == 0)
        return HandOver::NoCopy;
    // Once the copy's window answers, this start ends: with the line done
    // when the copy took it, else with the reason. A copy that ended before
    // it answered (it was closing) never got it: the start is not over.
    const std::optional<HandOverBlock> block = BuildHandOver(line);
    bool taken = true;
    if (block) {
        platform::CopyData data;
        data.tag = block->tag;
        data.size = static_cast<uint32_t>(block->bytes.size());
        data.data = block->bytes.data();
        const std::optional<platform::MessageResult> answer = platform::sendMessageAnsweredBefore(
            copy, platform::WM_COPYDATA, 0, reinterpret_cast<platform::LParam>(&data), deadline);
        if (!answer)
            return HandOver::NoCopy;
        taken = *answer != 0;
    }
    // Then the copy comes to the front; the window that took the block may
    // have closed with it. A copy without windows has none to show: a start
    // that only asked for it to come to the front did nothing.
    const std::optional<platform::MessageResult> raised =
        platform::sendMessageAnsweredBefore(copy, WM_VC_BRING_TO_FRONT, 0, 0, deadline);
    if (!block && !raised)
        return HandOver::NoCopy;
    if (!block && *raised == 0)
        return HandOver::Refused;
    return taken ? HandOver::Taken : HandOver::Refused;
}

SingleInstance ClaimSingleInstance(const CCommandLineInfoEx& line,
                                   std::chrono::milliseconds waitLimit) {
    const int64_t deadline = platform::steadyMilliseconds() + waitLimit.count();
    // Nothing to close yet: a signal ends the wait, and the start, at once.
    const TerminationEndsProcess endOnSignal;
    for (;;) {
        platform::InstanceLock lock = platform::InstanceLock::tryTake(kInstanceLockName);
        switch (HandOverToRunningCopy(line, deadline)) {
        case HandOver::Taken:
            return {SingleInstance::Outcome::HandedOver, {}};
        case HandOver::Refused:
            return {SingleInstance::Outcome::Refused, {}};
        case HandOver::NoCopy:
            break;
        }
        // Held here, or no lock to be had at all: this start runs.
        if (lock.state() != platform::InstanceLock::State::HeldElsewhere)
            return {SingleInstance::Outcome::Run, std::move(lock)};
        // The holder is still starting (its window comes once its services
        // stand) or ending (the lock goes with its process).
        if (platform::steadyMilliseconds() >= deadline)
            return {SingleInstance::Outcome::CopyNotAnswering, {}};
        std::this_thread::sleep_for(kLookAgain);
    }
}

} // namespace vsm::shell

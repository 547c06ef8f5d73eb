#pragma once

#include "platform/window/InstanceLock.h"
#include "shell/CommandLineInfoEx.h"

#include <chrono>
#include <memory>

// The start of the control application with windows.
namespace vsm::shell {

class HeadlessOutput;
class ShellFrontEnd;

// What became of a start's line handed to a running copy.
enum class HandOver {
    // No copy took part: none runs, it ended before it answered, or it did
    // not answer by the deadline. This start goes on.
    NoCopy,
    // The copy took the line (or an empty line brought it to the front).
    Taken,
    // The copy answered that it cannot take the line (a copy without
    // windows opens no file, and has no window to bring to the front): the
    // line is not done.
    Refused,
};

// Looks for a running copy by its windows' titles; when one runs, hands it
// the host's window or the path of the line (nothing for an empty line).
// The deadline is platform::steadyMilliseconds' (-1: none).
HandOver HandOverToRunningCopy(const CCommandLineInfoEx& line, int64_t deadline = -1);

// What a windowed start is to do: run as the user's one copy (holding the
// lock that keeps every later start out), or end, its line handed over.
struct SingleInstance {
    enum class Outcome {
        Run,
        HandedOver,
        // Another copy holds the lock but showed no window in time.
        CopyNotAnswering,
        // A running copy refused the line.
        Refused,
    };
    Outcome outcome = Outcome::Run;
    platform::InstanceLock lock;
};

// Two starts at once cannot both run: the user's instance lock decides, and
// a start that finds it taken waits for the holder's window (up to the
// limit) to hand its line over; a copy that took the line but does not
// answer within the limit counts as not answering. A copy without the lock
// (a headless one) takes the line too when its window is found. Meanwhile
// SIGTERM and SIGINT end the process.
SingleInstance ClaimSingleInstance(const CCommandLineInfoEx& line,
                                   std::chrono::milliseconds waitLimit = std::chrono::seconds(30));

// The windows: main frame, Connect dialog and the shell over them. Standard
// error still gets a line for what the logon and the messages show. A line
// naming -deliverySource shows the Send Delivery page first, and the send
// wizard that follows its logon packs that path.
std::unique_ptr<ShellFrontEnd> MakeWindowedFrontEnd(HeadlessOutput& output,
                                                    const CCommandLineInfoEx& line = {});

} // namespace vsm::shell

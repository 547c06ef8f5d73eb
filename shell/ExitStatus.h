#pragma once

// What VesmarControl's exit status says, for scripts that run it. The program
// ends with 0 only when what its command line asked for was done; the first
// failure recorded decides the status, whatever the loop's own result.
// README lists these under "Exit status".
namespace vsm::shell {

enum class ExitStatus : int {
    Done = 0,
    // The program could not start (services, host window, another copy), or
    // another copy runs and a source to send cannot be handed to it.
    StartFailed = 1,
    // What the command line named cannot be used: a ticket file that is
    // missing or holds no delivery key, an unusable recipients file, nothing
    // to send or receive into.
    UnusableInput = 2,
    // The logon did not succeed: the server refused the connection, did not
    // answer, or refused the password or the delivery key.
    LogonFailed = 3,
    // The delivery did not end as asked: the price or the delivery was
    // refused, the transfer failed, or it was cancelled.
    DeliveryFailed = 4,
    // Another delivery of this user is running, or an interrupted one is
    // kept and the line did not ask to resume it.
    DeliveryBusy = 5,
};

// Records a failure; the first one recorded stays. Any thread.
void RecordExitFailure(ExitStatus status);

// Work the command line asked for has begun: unless MarkWorkDone follows,
// the program ends with `ifUnfinished` (a delivery cut short by a signal, a
// cancel or a lost server is not done).
void ExpectWork(ExitStatus ifUnfinished);
void MarkWorkDone();
// Work was asked for and is not done yet.
bool IsWorkUnfinished();

// The user ended the program (Quit, or the close of its last window): an
// orderly end whether or not the loop ever ran. Any thread.
void RecordUserQuit();
bool UserQuit();

// The status to exit with: the first failure recorded, else the unfinished
// work's, else loopStatus.
int FinalExitStatus(int loopStatus);

// Forgets what was recorded (tests).
void ResetExitStatus();

} // namespace vsm::shell

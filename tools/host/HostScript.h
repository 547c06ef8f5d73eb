#pragma once

#include "tools/host/HostCommands.h"
#include "tools/host/HostObjects.h"
#include "tools/host/HostRecord.h"
#include "tools/host/RecordingHost.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// The stand-in host's script, one command a line (HostObjects.h adds the
// project commands):
//   create 1..4 [VERSION]   CreateVsmServices with that many IVsmNotifications
//                           versions (and IVsmDataNotifications); data
//                           notifications wait until notify-window
//   data2 on|off            SetVsmDataNotification2Handler
//   notify-window           SetNotificationWindow with the host's window; its
//                           procedure pulls one data notification per message
//                           and writes "pulled N", N what the pull returned
//   pull                    ProcessNextDataNotification outside the window
//   pending                 GetNumberOfDataNotifications: "pending N"
//   hook CALLBACK ACTION    after CALLBACK's line: throw, reenter (pull from
//                           inside the callback: "reenter N"), read (the
//                           object through a new handle), none
//   chooser PATH|cancel     what the file chooser answers
//   launch                  LaunchVesmarControl
//   pause-mode              SetPauseNotificationsMode
//   enable-post-receive, disable-post-receive, post, cancel-post
//   pause on|off            Pause
//   reload [FOLDER [ID]]    ReloadProject, with a folder the third version's
//   create-session NAME RATE BITS   SendYoMamasRequest
//   load-session ID         LoadSession
//   state                   "state logged-on= in-studio= posting=
//                           studio-project= local-project= permissions="
//   last-error              "last-error TEXT" (GetLastErrorTextCopy)
//   pump MS                 runs the loop for MS milliseconds
//   wait CALLBACK MS        runs the loop until a CALLBACK line written since
//                           the command before it began (one that command
//                           wrote itself counts), at most MS milliseconds:
//                           "waited CALLBACK T", T the milliseconds since that
//                           command began, or "timeout CALLBACK"
//   echo WORD               writes "echo WORD" (a script knows the lines
//                           before it ran)
//   delete                  DeleteVsmServices
//   quit                    ends the script
// A services call that returns nothing writes "done COMMAND". Failures the
// library throws are written as "throw CLASS 0xCODE".
class HostScript {
public:
    explicit HostScript(HostRecord& record);
    ~HostScript();
    HostScript(const HostScript&) = delete;
    HostScript& operator=(const HostScript&) = delete;

    // Runs one line; false when the script ends. Throws std::exception for a
    // line it cannot run.
    bool Run(const std::vector<std::string>& words);

private:
    static int Choose(void* context, const char* title, char* path, uint32_t capacity);
    static intptr_t WindowProc(void* context, uint32_t window, uint32_t message, uintptr_t wParam,
                               intptr_t lParam);
    void AddCommands();
    void Create(int versions, const std::string& vendorVersion);
    // Pulls one data notification, writing what it returned (or threw) after
    // the word given.
    void Pull(const std::string& word);
    void RunHook(const std::string& callback, const CVesmarId& objectId);
    // Runs the loop until the time is up or done() says so.
    template <typename Done> bool Pump(int milliseconds, Done done);

    HostRecord& m_record;
    RecordingHost m_host;
    HostObjects m_objects;
    HostCommandTable m_commands;
    std::map<std::string, std::string> m_hooks;
    uint32_t m_window = 0;
    int m_descriptor = -1;
    bool m_chooserCancels = true;
    bool m_quit = false;
    std::string m_choice;
    // When the last command other than wait began, and the record's counts
    // then.
    std::chrono::steady_clock::time_point m_commandStarted;
    std::map<std::string, int> m_countsAtCommand;
};

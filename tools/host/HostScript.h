#pragma once

#include "tools/host/HostRecord.h"
#include "tools/host/RecordingHost.h"

#include <cstdint>
#include <string>
#include <vector>

// The stand-in host's script, one command a line:
//   create 1..4 [VERSION]   CreateVsmServices with that many IVsmNotifications
//                           versions (and IVsmDataNotifications)
//   data2 on|off            SetVsmDataNotification2Handler
//   chooser PATH|cancel     what the file chooser answers
//   launch                  LaunchVesmarControl
//   pause-mode              SetPauseNotificationsMode
//   pump MS                 runs the loop for MS milliseconds
//   wait CALLBACK MS        runs the loop until the next CALLBACK line
//   delete                  DeleteVsmServices
//   quit                    ends the script
// Failures the library throws are written as "throw CLASS 0xCODE".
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
    void Create(int versions, const std::string& vendorVersion);
    // Runs the loop until the time is up or done() says so.
    template <typename Done> bool Pump(int milliseconds, Done done);

    HostRecord& m_record;
    RecordingHost m_host;
    uint32_t m_window = 0;
    int m_descriptor = -1;
    bool m_chooserCancels = true;
    std::string m_choice;
};

#pragma once

#include <cstdint>
#include <string>

// What the main window asks of whichever edition drives it: the control
// services in collaboration, the delivery controller in the delivery modes.
// Operations are in the order of the interface's table.
class IVsmGluey {
public:
    virtual ~IVsmGluey() = default;

    // Cancels what runs, tells the services library the user is gone when
    // logged on, and logs off; true.
    virtual bool ShutDown() = 0;
    // Starts a logon; the outcome arrives as events. Returns 0.
    virtual int32_t Logon(const std::string& user, const std::string& password) = 0;
    virtual void Logoff(bool flag) = 0;
    // Opens the session, or hands the choice to the services library when it
    // asked to load sessions itself. Returns 0.
    virtual int32_t GoToSession(uint32_t sessionId) = 0;
    // A message box with OK; the box's answer (1 for OK), 0 when none could
    // be shown.
    virtual int32_t ShowMessage(const std::string& text, const std::string& caption) = 0;
    virtual bool IsLoggedOn() = 0;
    virtual void Reconnect() = 0;
};

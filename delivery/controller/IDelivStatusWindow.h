#pragma once

#include <cstdint>
#include <string>

// The delivery's status window as the controller drives it: the outcome and
// progress of the running send or receive, with its Pause and Cancel buttons.
// The windowed shell draws it; the headless shell prints what it shows. Used
// on the user-interface thread only. Operations are in the window's slot
// order. At most one is the process's status window: the last one made,
// until it goes.
class IDelivStatusWindow {
public:
    virtual ~IDelivStatusWindow();

    // The present status window, or null between deliveries.
    static IDelivStatusWindow* GetInstance();

    virtual void SetStatusText(const std::string& text) = 0;
    // The busy arrows.
    virtual void SetBusy(bool busy) = 0;
    virtual void EnablePause(bool enable) = 0;
    virtual void ShowPause(bool show) = 0;
    virtual void SetPauseText(const std::string& text) = 0;
    virtual void EnableCancel(bool enable) = 0;
    virtual void SetCancelText(const std::string& text) = 0;
    // -1 makes the bar indeterminate, -2 leaves that mode; 0 to 100 otherwise.
    virtual void SetProgress(int32_t percent) = 0;
    virtual bool IsProgressBusy() = 0;
    virtual void EnableProgress(bool enable) = 0;
    virtual void ShowProgress(bool show) = 0;
    virtual void SetDetailsText(const std::string& text) = 0;
    // Asks the window to close once the present work is done, ending the
    // session as it goes; true when it will. Forced, it goes at once and
    // leaves the session to the caller, who ends it itself: a delivery the
    // caller starts next must not be ended by a close still to come.
    virtual bool RequestClose(bool force) = 0;
    virtual void ShowReconnecting() = 0;
    virtual void HideReconnecting() = 0;

protected:
    IDelivStatusWindow();
    // A window on its way out stops being the status window at once, before
    // it is deleted.
    void Unregister();
};

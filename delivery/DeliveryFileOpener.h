#pragma once

#include "delivery/IDeliveryResumeHost.h"

#include <string>

// The preference "auto resume" of section "VesmarControl": an interrupted
// delivery continues without asking.
bool IsAutoResumeEnabled();

// Opens a file given to the program: its own state file resumes the
// interrupted delivery it records; any other file is a ticket, searched for a
// delivery key in its first 4096 bytes. A record in a file from elsewhere
// (an e-mail, another user, a second instance's command line) is never
// trusted: such a file can only ever lead to a receive for which the user
// chooses the folder.
class CDeliveryFileOpener {
public:
    explicit CDeliveryFileOpener(IDeliveryResumeHost& host) : m_host(host) {}

    void OpenDeliveryFile(const std::string& path);

    // Resume from the state file (the path must name it): a record that is
    // not of the kind asked for, or not whole, shows "Unable to resume
    // delivery" and nothing else happens.
    void ResumeSend(const std::string& path);
    void ResumeReceive(const std::string& path);

private:
    // The whole state file, when the path names it.
    bool ReadOwnRecord(const std::string& path, std::string& bytes);
    // Unless auto resume is on, asks; declining deletes the state file and
    // opens the Connect dialog.
    bool MayResume();
    void ShowUnableToResume();

    IDeliveryResumeHost& m_host;
};

#pragma once

#include "delivery/state/IDeliveryResumeHost.h"

#include <cstdint>
#include <functional>
#include <string>

// The preference "auto resume" of section "VesmarControl": an interrupted
// delivery continues without asking.
bool IsAutoResumeEnabled();

// Opens a file given to the program: its own state file resumes the
// interrupted delivery it records; any other file is a ticket, searched for a
// delivery key in its first 4096 bytes. Nothing is opened while another
// delivery of this user runs. A record in a file from elsewhere
// (an e-mail, another user, a second instance's command line) is never
// trusted: such a file can only ever lead to a receive for which the user
// chooses the folder.
class CDeliveryFileOpener {
public:
    explicit CDeliveryFileOpener(IDeliveryResumeHost& host) : m_host(host) {}

    void OpenDeliveryFile(const std::string& path);

    // Resume from the state file (the path must name it): a record that is
    // not of the kind asked for, or not whole, shows "Unable to resume
    // delivery", is set aside as damaged, and the start goes on as one
    // without a state file.
    void ResumeSend(const std::string& path);
    void ResumeReceive(const std::string& path);

private:
    // The state file's bytes when the path names it and it holds a record
    // with the tag or cannot be read (then bytes stay empty, and decoding
    // them fails); otherwise "Unable to resume delivery" and false.
    bool ReadOwnRecord(const std::string& path, uint32_t tag, std::string& bytes);
    // Unless auto resume is on, asks; declining deletes the state file,
    // removes what the delivery wrote (removeWork) and opens the Connect
    // dialog. A question closed unanswered deletes nothing: the delivery
    // stays kept, and the user hears how to resume or abandon it later.
    // `kept` names it in the user's words.
    bool MayResume(const std::string& kept, const std::function<void()>& removeWork = {});
    void SetAsideDamaged();

    IDeliveryResumeHost& m_host;
};

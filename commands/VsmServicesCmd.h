#pragma once

#include "commands/NotificationCmd.h"

struct CVsmMsg;

// A command that travels as one message block to the library's services
// handler: the control application sends the block (channel/); the library
// makes the command from the block's code and fills it with Initialize.
class CVsmServicesCmd : public CNotificationCmd {
public:
    // Writes the members into the command's block and sends it without waiting;
    // the result of the send is not examined.
    virtual void Send() = 0;
    // Copies the block's fields into the members and frees the block, payload
    // first. Throws, with the block freed all the same, when the block is not
    // one of this command's (code, size, payload words) or its fields cannot be
    // taken; the caller must not touch the block afterwards.
    virtual void Initialize(CVsmMsg* block) = 0;
    // Whether the command changes the session or studio project that a
    // whole-project load arriving before it lands in: such a command waits
    // behind a load that waits.
    virtual bool ChangesWhereLoadsLand() const { return false; }
};

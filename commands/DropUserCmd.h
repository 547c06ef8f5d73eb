#pragma once

#include "channel/VsmMsgCodes.h"
#include "commands/SingleLongCmd.h"

// A user left the session (422): the objects the user held are released.
class CDropUserCmd : public CSingleLongCmd {
public:
    CDropUserCmd() : CSingleLongCmd(MSG_DROP_USER, "CDropUserCmd", 0) {}
    explicit CDropUserCmd(int32_t userNumber)
        : CSingleLongCmd(MSG_DROP_USER, "CDropUserCmd", userNumber) {}

    int32_t Execute() override;
    const CId& GetClassId() const override;

    int32_t GetUserNumber() const { return Value(); }
};

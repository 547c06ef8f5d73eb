#pragma once

#include "channel/DropUserBlock.h"
#include "commands/SingleLongCmd.h"

// A user left the session (422): the objects the user held are released.
class CDropUserCmd : public CSingleLongCmd {
public:
    CDropUserCmd() : CSingleLongCmd(CDropUserBlock()) {}
    explicit CDropUserCmd(int32_t userNumber) : CSingleLongCmd(CDropUserBlock(userNumber)) {}

    int32_t Execute() override;
    const CId& GetClassId() const override;

    int32_t GetUserNumber() const { return Value(); }
};

#pragma once

#include "channel/SingleLongBlock.h"
#include "channel/VsmMsgCodes.h"

// A user left the session (422): the objects the user held are released.
class CDropUserBlock : public CSingleLongBlock {
public:
    explicit CDropUserBlock(int32_t userNumber = 0)
        : CSingleLongBlock(MSG_DROP_USER, "CDropUserCmd", userNumber) {}

    int32_t GetUserNumber() const { return GetValue(); }
};

#pragma once

#include "channel/SingleLongBlock.h"
#include "channel/VsmMsgCodes.h"

// The control application asks the host to load a session (417).
class CLoadSessionRequestBlock : public CSingleLongBlock {
public:
    explicit CLoadSessionRequestBlock(int32_t request = 0)
        : CSingleLongBlock(MSG_LOAD_SESSION_REQUEST, "CLoadSessionRequestCmd", request) {}

    int32_t GetRequest() const { return GetValue(); }
};

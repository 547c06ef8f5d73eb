#pragma once

#include "channel/VsmMsgCodes.h"
#include "commands/SingleLongCmd.h"

// The control application asks the host to load a session (417).
class CLoadSessionRequestCmd : public CSingleLongCmd {
public:
    CLoadSessionRequestCmd()
        : CSingleLongCmd(MSG_LOAD_SESSION_REQUEST, "CLoadSessionRequestCmd", 0) {}
    explicit CLoadSessionRequestCmd(int32_t request)
        : CSingleLongCmd(MSG_LOAD_SESSION_REQUEST, "CLoadSessionRequestCmd", request) {}

    int32_t Execute() override;
    const CId& GetClassId() const override;

    int32_t GetRequest() const { return Value(); }
};

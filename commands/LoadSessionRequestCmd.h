#pragma once

#include "channel/LoadSessionRequestBlock.h"
#include "commands/SingleLongCmd.h"

// The control application asks the host to load a session (417).
class CLoadSessionRequestCmd : public CSingleLongCmd {
public:
    CLoadSessionRequestCmd() : CSingleLongCmd(CLoadSessionRequestBlock()) {}
    explicit CLoadSessionRequestCmd(int32_t request)
        : CSingleLongCmd(CLoadSessionRequestBlock(request)) {}

    int32_t Execute() override;
    const CId& GetClassId() const override;

    int32_t GetRequest() const { return Value(); }
};

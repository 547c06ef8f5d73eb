#pragma once

#include "channel/VsmMsgCodes.h"
#include "commands/SingleLongCmd.h"

// Downloading the session failed (414), with the error.
class CSessionDownloadFailedCmd : public CSingleLongCmd {
public:
    CSessionDownloadFailedCmd()
        : CSingleLongCmd(MSG_SESSION_DOWNLOAD_FAILED, "CSessionDownloadFailedCmd", 0) {}
    explicit CSessionDownloadFailedCmd(int32_t error)
        : CSingleLongCmd(MSG_SESSION_DOWNLOAD_FAILED, "CSessionDownloadFailedCmd", error) {}

    int32_t Execute() override;
    const CId& GetClassId() const override;

    int32_t GetError() const { return Value(); }
};

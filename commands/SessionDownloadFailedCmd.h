/*
 * Gives the single value of the base command its meaning as an error code; GetError is the public
 * way to the base's protected Value.
 */
#pragma once

#include "channel/SessionDownloadFailedBlock.h"
#include "commands/SingleLongCmd.h"

// Downloading the session failed (414), with the error.
class CSessionDownloadFailedCmd : public CSingleLongCmd {
public:
    CSessionDownloadFailedCmd() : CSingleLongCmd(CSessionDownloadFailedBlock()) {}
    explicit CSessionDownloadFailedCmd(int32_t error)
        : CSingleLongCmd(CSessionDownloadFailedBlock(error)) {}

    int32_t Execute() override;
    const CId& GetClassId() const override;

    int32_t GetError() const { return Value(); }
};

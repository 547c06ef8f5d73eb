/*
 * Carries the error of a failed session download as the single long of its base class, which does
 * the sending and reading.
 */
#pragma once

#include "channel/SingleLongBlock.h"
#include "channel/VsmMsgCodes.h"

// Downloading the session failed (414), with the error.
class CSessionDownloadFailedBlock : public CSingleLongBlock {
public:
    explicit CSessionDownloadFailedBlock(int32_t error = 0)
        : CSingleLongBlock(MSG_SESSION_DOWNLOAD_FAILED, "CSessionDownloadFailedCmd", error) {}

    int32_t GetError() const { return GetValue(); }
};

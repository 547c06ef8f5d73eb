#pragma once

#include "commands/VsmServicesCmd.h"

// Downloading the session failed (414), with the error.
class CSessionDownloadFailedCmd : public CVsmServicesCmd {
public:
    CSessionDownloadFailedCmd() = default;
    explicit CSessionDownloadFailedCmd(int32_t error);

    int32_t Execute() override;
    const CId& GetClassId() const override;
    void Send() override;
    void Initialize(CVsmMsg* block) override;

    int32_t GetError() const { return m_error; }

private:
    int32_t m_error = 0;
};

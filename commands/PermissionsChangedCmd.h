#pragma once

#include "commands/VsmServicesCmd.h"
#include "foundation/IVsmSessionInfo.h"

// The user's permission level in a session changed (418).
class CPermissionsChangedCmd : public CVsmServicesCmd {
public:
    CPermissionsChangedCmd() = default;
    CPermissionsChangedCmd(PermissionLevel level, int32_t userId, int32_t sessionId);

    int32_t Execute() override;
    const CId& GetClassId() const override;
    void Send() override;
    void Initialize(CVsmMsg* block) override;

    PermissionLevel GetLevel() const { return m_level; }
    int32_t GetUserId() const { return m_userId; }
    int32_t GetSessionId() const { return m_sessionId; }

private:
    PermissionLevel m_level = 1;
    int32_t m_userId = 0;
    int32_t m_sessionId = 0;
};

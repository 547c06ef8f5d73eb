/*
 * Carries a permission level with the user and session it applies to, so that Execute can tell the
 * local user's current session from others. The accessors read straight from the block, which
 * Initialize fills on the receiving side.
 */
#pragma once

#include "channel/PermissionsChangedBlock.h"
#include "commands/VsmServicesCmd.h"

// The user's permission level in a session changed (418).
class CPermissionsChangedCmd : public CVsmServicesCmd {
public:
    CPermissionsChangedCmd() = default;
    CPermissionsChangedCmd(PermissionLevel level, int32_t userId, int32_t sessionId)
        : m_block(level, userId, sessionId) {}

    int32_t Execute() override;
    const CId& GetClassId() const override;
    void Send() override { m_block.Send(); }
    void Initialize(CVsmMsg* block) override { m_block.Initialize(block); }

    PermissionLevel GetLevel() const { return m_block.GetLevel(); }
    int32_t GetUserId() const { return m_block.GetUserId(); }
    int32_t GetSessionId() const { return m_block.GetSessionId(); }

private:
    CPermissionsChangedBlock m_block;
};

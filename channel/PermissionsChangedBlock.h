/*
 * Carries a permission level, a user id and a session id as one message block: a sender constructs
 * it with the values and calls Send, a receiver starts from the defaults and fills it through
 * Initialize.
 */
#pragma once

#include "foundation/IVsmSessionInfo.h"

#include <cstdint>

struct CVsmMsg;

// The user's permission level in a session changed (418).
class CPermissionsChangedBlock {
public:
    CPermissionsChangedBlock() = default;
    CPermissionsChangedBlock(PermissionLevel level, int32_t userId, int32_t sessionId)
        : m_level(level), m_userId(userId), m_sessionId(sessionId) {}

    PermissionLevel GetLevel() const { return m_level; }
    int32_t GetUserId() const { return m_userId; }
    int32_t GetSessionId() const { return m_sessionId; }

    void Send() const;
    void Initialize(CVsmMsg* block);

private:
    PermissionLevel m_level = 1;
    int32_t m_userId = 0;
    int32_t m_sessionId = 0;
};

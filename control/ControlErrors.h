#pragma once

#include "foundation/ErrorCodes.h"

// Result codes the server reports that only the control services tell apart.
constexpr VsmErrorType VSM_E_SERVER_DATABASE = VsmCode(0x88040125);
constexpr VsmErrorType VSM_E_ACCOUNT_PRIVILEGES = VsmCode(0x8804012B);
// The session cannot be loaded now; the server named the page that explains
// why as the target "DEFERRED".
constexpr VsmErrorType VSM_E_SESSION_DEFERRED = VsmCode(0x88040138);

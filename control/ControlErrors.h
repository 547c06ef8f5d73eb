#pragma once

#include "foundation/ErrorCodes.h"

// Result codes the server reports that only the control services tell apart.
constexpr VsmErrorType VSM_E_SOFTWARE_VERSION = VsmCode(0x84140115);
constexpr VsmErrorType VSM_E_SERVER_DATABASE = VsmCode(0x88040125);
constexpr VsmErrorType VSM_E_ACCOUNT_SUSPENDED = VsmCode(0x8804012A);
constexpr VsmErrorType VSM_E_ACCOUNT_PRIVILEGES = VsmCode(0x8804012B);
constexpr VsmErrorType VSM_E_NO_ACCOUNT = VsmCode(0x88040131);
constexpr VsmErrorType VSM_E_USER_SUSPENDED = VsmCode(0x88040133);
// The session cannot be loaded now; the server named the page that explains
// why as the target "DEFERRED".
constexpr VsmErrorType VSM_E_SESSION_DEFERRED = VsmCode(0x88040138);

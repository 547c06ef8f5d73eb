#pragma once

#include "foundation/ErrorCodes.h"

// Result codes the server and the transactions use that the shared table names
// no constant for.

// A transaction was cancelled; reported like a failure and shown to nobody.
constexpr VsmErrorType VSM_S_TXN_CANCELLED = VsmCode(0x00040103);
// The folder a view or a creation was about cannot be viewed.
constexpr VsmErrorType VSM_E_FILE_SYSTEM_VIEW = VsmCode(0x8804011B);
// A delivery must be paid for; the join's failure part carries its cost.
constexpr VsmErrorType VSM_E_DELIVERY_COST = VsmCode(0x88040149);

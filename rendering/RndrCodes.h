#pragma once

#include "foundation/ErrorCodes.h"

// Informative results of the rendering host (no failure bit).
constexpr VsmErrorType RNDR_S_CANCELLED = VsmCode(0x00040103);  // the user cancelled
constexpr VsmErrorType RNDR_S_NO_DEFAULT = VsmCode(0x00040107); // no default plug-in
// A render class outside 2 to 4.
constexpr VsmErrorType RNDR_E_BAD_CLASS = VSM_E_UNEXPECTED_TYPE;

#pragma once

#include "foundation/ErrorCodes.h"
#include "platform/Export.h"

#include <string>

// The message text of a result code: the system's wording for system error
// numbers, the table's for the system's own codes, "Completed successfully."
// for other successes and "Unknown error condition." for failures the table
// lacks. Independent of the process's locale.
VSM_EXPORT std::string VsmErrorDescription(VsmErrorType code);

// The table's own row for a code, or null when it has none.
VSM_EXPORT const char* VsmErrorTableText(VsmErrorType code);

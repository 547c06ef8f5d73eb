#pragma once

#include <cstdint>

class CStreamMessage;

// Throws the body readers' underflow unless count is not negative and the body
// still holds count items of at least itemBytes each: a count read from the
// wire is checked before anything is allocated or looped over for it.
void RequireBodyItems(const CStreamMessage& message, int64_t count, int64_t itemBytes);

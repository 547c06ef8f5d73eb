#pragma once

#include "foundation/VesmarId.h"

#include <cstdint>
#include <vector>

class CPersistentStore;

// Reads a 32-bit count and that many identifiers (four words each) from the
// store's position. A count of 0 or less reads as an empty list. False, with
// the list empty, when the identifiers the count promises do not fit in the
// bytes that remain: nothing is allocated for a count the store cannot hold.
bool ReadIdList(CPersistentStore& store, std::vector<CVesmarId>& ids);

// Reads count identifiers (no count in front); false, with the list empty,
// when they do not fit in the bytes that remain.
bool ReadIds(CPersistentStore& store, int32_t count, std::vector<CVesmarId>& ids);

// A user as holder or requester: the identifier 0, 0, 0, user number.
CVesmarId UserIdOf(int32_t userNumber);

/*
 * Hands out zero-filled blocks and takes them back; outside the control build, a refused
 * allocation is logged.
 */
#include "foundation/Memory.h"

#include "platform/window/KeptBlock.h"

#include <cstdlib>

#ifndef VSM_CONTROL_BUILD
#include "foundation/LogScope.h"
#endif

void* VsmAllocate(int32_t size) {
#ifndef VSM_CONTROL_BUILD
    CLogScope scope(LOG_SOURCE_UTIL, "VsmAllocate");
#endif
    // Tested before the cast, since a negative size would become an enormous size_t.
    if (size <= 0)
        return nullptr;
    void* block = std::calloc(1, static_cast<size_t>(size));
#ifndef VSM_CONTROL_BUILD
    if (!block)
        VSM_LOG(LOG_LEVEL_ERROR, "Memory allocation failed (" << size << " bytes)");
#endif
    return block;
}

void* VsmDeallocate(const void* block) {
    // A received payload's block, freed by its handler, takes the next one.
    vsm::platform::keepOrFree(const_cast<void*>(block));
    return nullptr;
}

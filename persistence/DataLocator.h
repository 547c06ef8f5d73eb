#pragma once

#include "foundation/VsmFileLocator.h"

#include <cstdint>
#include <ctime>

// Where a rendering's media lies. The medium codes and a held data pointer mean
// something to the renderings only. The path and the data pointer are local to
// the process: the object stream carries medium, size and modification time.
struct DataLocator {
    DataLocator();

    int32_t medium = 0;
    void* data = nullptr;
    int32_t size = 0;
    struct tm modificationTime {};
    CVsmFileLocator path;
};

#pragma once

#include "foundation/Id.h"
#include "persistence/PlugInDescriptor.h"

#include <cstdint>
#include <string>

// The glue's record of one compress or decompress request: whose rendering
// the task makes, with which plug-in, and in which direction.
struct CAssetTask {
    static constexpr int32_t kCompress = 1;
    static constexpr int32_t kDecompress = 0;

    CId assetId{0, 0, 0, 0};
    CId renderingId{0, 0, 0, 0}; // all zero for a compression
    PlugInDescriptor plugIn{CVesmarId(0, 0, 0, 0), "", "", ""};
    CId taskId{0, 0, 0, 0};
    std::string targetPath; // removed when the task ends without a rendering
    int32_t renderClass = 0;
    int32_t direction = -1;
};

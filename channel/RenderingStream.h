#pragma once

#include "foundation/Id.h"
#include "foundation/RenderClasses.h"
#include "foundation/RenderParameters.h"
#include "foundation/VsmMediaFormat.h"
#include "persistence/PlugInDescriptor.h"

#include <memory>
#include <string>

class CPersistentStore;

// What a finished compression or decompression (406, 408) carries: the
// rendering stream's items in their order, read whole and checked before
// anything of the model is touched.
struct RenderingStream {
    struct FreeParameters {
        void operator()(RenderParameters* block) const { DeleteRenderParameters(block); }
    };
    struct FreeFormat {
        void operator()(CVsmMediaFormat* format) const { CVsmMediaFormat::Delete(format); }
    };

    CId assetId = CId::NoId();
    CId renderingId = CId::NoId();
    RendClassType renderClass = ASSET_UNDEFINED_REND_CLASS;
    std::string mediaPath;
    std::unique_ptr<RenderParameters, FreeParameters> parameters;
    std::unique_ptr<CVsmMediaFormat, FreeFormat> compressedFormat;
    std::unique_ptr<CVsmMediaFormat, FreeFormat> decompressedFormat;
    PlugInDescriptor plugIn{CVesmarId(0, 0, 0, 0), "", "", ""};
    // The asset id, rendering id and class arrived.
    bool headRead = false;
    // Every item arrived whole.
    bool complete = false;
};

// Reads the stream from the store's position. A stream that ends early, or a
// record whose length is below its header or beyond the bytes left, leaves
// complete false (and headRead false when it ended within the first three
// items).
RenderingStream ReadRenderingStream(CPersistentStore& store);

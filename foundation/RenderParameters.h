#pragma once

#include "foundation/VesmarId.h"
#include "platform/Export.h"

#include <cstddef>
#include <cstdint>

// The render-parameters block a codec plug-in fills and a rendering keeps: a
// header, then the plug-in's own parameter bytes. Image layout (little-endian):
//   0   60  kind (identifier image, see IdImage.h), the null identifier when made
//   60   4  value, -1 when made
//   64   4  total length of the block
//   68  ..  parameters, length - 68 bytes, kept as they lie
//
// A block is one VsmAllocate allocation (zero-filled): this header with the
// parameter bytes right after it. It is released with VsmDeallocate, the
// allocator the rendering host frees plug-in blocks with, or with
// DeleteRenderParameters, which does the same and clears the pointer.
struct VSM_EXPORT RenderParameters final {
    static constexpr uint32_t kHeaderSize = 68;

    CVesmarId kind;
    int32_t value;
    uint32_t length;

    uint8_t* GetParameters() { return reinterpret_cast<uint8_t*>(this + 1); }
    const uint8_t* GetParameters() const { return reinterpret_cast<const uint8_t*>(this + 1); }
    uint32_t GetParametersSize() const { return length - kHeaderSize; }

    // Writes the whole image (length bytes); false when size is smaller.
    bool WriteImage(uint8_t* out, size_t size) const;

private:
    friend RenderParameters* NewRenderParameters(uint32_t size);
    RenderParameters(uint32_t size) : kind(CVesmarId::NoId()), value(-1), length(size) {}
};

// A block of size bytes (at least 68): null kind, value -1, length = size,
// parameters zero. Null for a smaller size or when memory runs out.
VSM_EXPORT RenderParameters* NewRenderParameters(uint32_t size);
// A new block equal to source; null for a null source or when memory runs out.
VSM_EXPORT RenderParameters* CopyRenderParameters(const RenderParameters* source);
// Releases a block and clears the pointer; null does nothing.
VSM_EXPORT void DeleteRenderParameters(RenderParameters*& block);
// A new block from an image; null when the image is shorter than its length
// field says or that field is below 68.
VSM_EXPORT RenderParameters* NewRenderParametersFromImage(const uint8_t* image, size_t size);

/*
 * Makes, copies, stores and releases variable-length parameter blocks, each one allocation with a
 * header followed by raw bytes. NewRenderParameters does the allocating for both the copy and the
 * image reader, which then fill in kind, value and bytes. WriteImage and
 * NewRenderParametersFromImage mirror each other, so their offsets must change together.
 */
#include "foundation/RenderParameters.h"

#include "foundation/IdImage.h"
#include "foundation/LittleEndian.h"
#include "foundation/Memory.h"

#include <cstring>
#include <new>

static_assert(sizeof(RenderParameters) % alignof(RenderParameters) == 0);

RenderParameters* NewRenderParameters(uint32_t size) {
    constexpr uint32_t kLimit = 0x7FFFFFFF - sizeof(RenderParameters);
    // The first test keeps the subtraction from wrapping; the second keeps the allocation size
    // within int32_t.
    if (size < RenderParameters::kHeaderSize || size - RenderParameters::kHeaderSize > kLimit)
        return nullptr;
    // size counts the 68-byte image header, not the header in memory, so size 100 allocates
    // sizeof(RenderParameters) + 32.
    void* block = VsmAllocate(
        static_cast<int32_t>(sizeof(RenderParameters) + size - RenderParameters::kHeaderSize));
    return block ? new (block) RenderParameters(size) : nullptr;
}

RenderParameters* CopyRenderParameters(const RenderParameters* source) {
    if (!source)
        return nullptr;
    RenderParameters* copy = NewRenderParameters(source->length);
    if (copy) {
        copy->kind = source->kind;
        copy->value = source->value;
        std::memcpy(copy->GetParameters(), source->GetParameters(), source->GetParametersSize());
    }
    return copy;
}

void DeleteRenderParameters(RenderParameters*& block) {
    if (!block)
        return;
    block->~RenderParameters();
    VsmDeallocate(block);
    block = nullptr;
}

bool RenderParameters::WriteImage(uint8_t* out, size_t size) const {
    if (size < length)
        return false;
    vsm::idimage::Write(out, kind);
    vsm::le::Put32(out + 60, static_cast<uint32_t>(value));
    vsm::le::Put32(out + 64, length);
    std::memcpy(out + kHeaderSize, GetParameters(), GetParametersSize());
    return true;
}

RenderParameters* NewRenderParametersFromImage(const uint8_t* image, size_t size) {
    if (!image || size < RenderParameters::kHeaderSize)
        return nullptr;
    const uint32_t length = vsm::le::Get32(image + 64);
    // Checked before allocating, so the copy below stays inside the image.
    if (length < RenderParameters::kHeaderSize || length > size)
        return nullptr;
    RenderParameters* block = NewRenderParameters(length);
    if (block) {
        block->kind = vsm::idimage::Read(image);
        block->value = static_cast<int32_t>(vsm::le::Get32(image + 60));
        std::memcpy(block->GetParameters(), image + RenderParameters::kHeaderSize,
                    length - RenderParameters::kHeaderSize);
    }
    return block;
}

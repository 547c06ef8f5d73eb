#pragma once

#include "channel/VsmMsg.h"

#include <cstddef>
#include <cstdint>
#include <optional>

class CId;
class CPersistentMemoryBuffer;

// The blocks in which the library asks the control application for media work.
//
// Download (MSG_REQUEST_MEDIA, 101, to the server communication), compression
// (MSG_COMPRESS_MEDIA, 200) and decompression (MSG_DECOMPRESS_MEDIA, 201, both
// to the rendering glue) are 24-byte payload blocks:
//   0 code, 4 size (24), 8 handler id, 12 payload flag (1),
//   16 payload size, 20 payload slot;
// the payload is the request in the big-endian stream form.
struct CMediaRequestMsg : CVsmPayloadMsg {
    CMediaRequestMsg() = delete;
};

static_assert(sizeof(CMediaRequestMsg) == 24);

// MSG_CANCEL_RENDERING (202, to the rendering glue), without payload:
//   0 code, 4 size (36), 8 handler id, 12 payload flag (0),
//   16 the asset id's words d1 to d4, 32 render class.
struct CCancelRenderingMsg : CVsmMsg {
    uint32_t assetId[4];
    int32_t renderClass;

    CCancelRenderingMsg() = delete;
};

static_assert(sizeof(CCancelRenderingMsg) == 36);

// Where the cancel block's fields lie, for its writer and its reader.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
namespace vsm::mediarequest {
constexpr int32_t kCancelAssetIdAt = offsetof(CCancelRenderingMsg, assetId);
constexpr int32_t kCancelRenderClassAt = offsetof(CCancelRenderingMsg, renderClass);
static_assert(kCancelAssetIdAt == 16 && kCancelRenderClassAt == 32);
} // namespace vsm::mediarequest
#pragma GCC diagnostic pop

// The structs only lay the blocks out: the functions below write them.
//
// Sends the request with the store's bytes as payload to the handler, waiting
// for the answer or not: the answer (0 when not waited for; 0x88140106 when
// memory for the block was refused), or nothing when no control application
// took the block.
std::optional<int32_t> SendMediaRequest(int32_t code, int32_t handlerId,
                                        const CPersistentMemoryBuffer& payload, bool wait);
// Asks the rendering glue to cancel the asset's rendering of the class and
// waits for its answer, as SendMediaRequest does.
std::optional<int32_t> SendCancelRendering(const CId& asset, int32_t renderClass);

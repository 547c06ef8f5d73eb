/*
 * Builds the media-work blocks and sends them to the peer, turning refused memory into an error
 * answer instead of an exception.
 */
#include "channel/MediaRequestMsg.h"

#include "channel/CmdBlockWriter.h"
#include "channel/VsmMsgCodes.h"
#include "foundation/ErrorCodes.h"
#include "foundation/Id.h"
#include "foundation/PersistentMemoryBuffer.h"

#include <new>

std::optional<int32_t> SendMediaRequest(int32_t code, int32_t handlerId,
                                        const CPersistentMemoryBuffer& payload, bool wait) {
    try {
        CCmdBlockWriter block(code, sizeof(CMediaRequestMsg), payload.GetBuffer(),
                              payload.GetSize());
        return block.SendToPeer(handlerId, wait);
    } catch (const std::bad_alloc&) {
        // Returned as a present value, so callers can tell it from the empty result, which means
        // no answer came from a peer.
        return VSM_E_OUT_OF_MEMORY;
    }
}

std::optional<int32_t> SendCancelRendering(const CId& asset, int32_t renderClass) {
    try {
        CCmdBlockWriter block(MSG_CANCEL_RENDERING, sizeof(CCancelRenderingMsg));
        block.PutId(vsm::mediarequest::kCancelAssetIdAt, asset);
        block.PutLong(vsm::mediarequest::kCancelRenderClassAt, renderClass);
        // Waits, so the value returned is the rendering glue's own answer.
        return block.SendToPeer(HANDLER_RENDERING, true);
    } catch (const std::bad_alloc&) {
        return VSM_E_OUT_OF_MEMORY;
    }
}

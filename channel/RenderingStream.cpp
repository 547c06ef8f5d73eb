/*
 * Reads a rendering stream item by item into a struct that owns what it allocates, and records how
 * far the reading got.
 */
#include "channel/RenderingStream.h"

#include "foundation/PersistentStore.h"
#include "foundation/StreamOperators.h"

RenderingStream ReadRenderingStream(CPersistentStore& store) {
    RenderingStream stream;
    int32_t renderClass = 0;
    store >> stream.assetId >> stream.renderingId >> renderClass;
    if (store.IsFailed())
        return stream;
    stream.renderClass = renderClass;
    stream.headRead = true;

    // The store hands out raw pointers. Each goes to its owner before the next extraction, so a
    // later failure or exception cannot leak it.
    RenderParameters* parameters = nullptr;
    CVsmMediaFormat* compressed = nullptr;
    CVsmMediaFormat* decompressed = nullptr;
    CId plugInId(0, 0, 0, 0);
    store >> stream.mediaPath >> parameters;
    stream.parameters.reset(parameters);
    store >> compressed;
    stream.compressedFormat.reset(compressed);
    store >> decompressed;
    stream.decompressedFormat.reset(decompressed);
    store >> plugInId >> stream.plugIn.name >> stream.plugIn.description >> stream.plugIn.version;
    stream.plugIn.id = plugInId;
    // A null record counts as incomplete even when the store reports no failure.
    stream.complete = !store.IsFailed() && stream.parameters && stream.compressedFormat &&
                      stream.decompressedFormat;
    return stream;
}

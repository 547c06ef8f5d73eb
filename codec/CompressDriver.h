#pragma once

#include "codec/AudioFileFormat.h"
#include "codec/CodecTask.h"

#include <cstdint>

class CPersistentStore;

namespace vsm::codec {

// Writes the compressed form of an audio file: every chunk as in the source and
// a "QUIB" chunk holding the coded sound data in place of the sound chunk. The
// format and sound size are those the reader found, and the source stands at
// its first sample byte. Returns 0 with *status 1 (done) or 2 (cancelled after
// a pass; the destination keeps what was written), or a failure code with
// *status 3: 0x8804A007 for a source whose compressed form would not give it
// back byte for byte (CheckSource, codec/RestorableSource.h; the reason is
// logged), 0x8804A009
// for an output that cannot be written or that would grow past the 4 GiB its
// 32-bit sizes can describe (stopped as soon as it does). Positions are taken
// in 64 bits, so either file may pass 2 GiB. Memory grows with the channel
// count by a few bytes a channel, and the pass buffers never exceed the sound
// data. The sizes are patched behind the coded data, so the destination must
// keep its length when written in the middle, as a file store does.
int32_t CompressAudioFile(CPersistentStore& source, CPersistentStore& destination,
                          const AudioFileFormat& format, uint32_t soundSize, const CodecTask& task,
                          int32_t* status);

} // namespace vsm::codec

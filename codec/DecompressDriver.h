#pragma once

#include "codec/CodecTask.h"

#include <cstdint>

class CPersistentStore;

// Restores the uncompressed audio file from its compressed form. The channel
// count and sample width are those of the compressed media's format. Returns 0
// with *status 1 (done) or 2 (cancelled after a pass), or a failure code with
// *status 3: 0x8804A006 for a file that is not of the compressed layout or
// whose coded data ends before the sound data is restored. The destination
// must keep its length when written in the middle, as a file store does.
int32_t DecompressAudioFile(CPersistentStore& source, CPersistentStore& destination,
                            uint16_t channels, uint16_t bitsPerSample, const CodecTask& task,
                            int32_t* status);

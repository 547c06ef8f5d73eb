#pragma once

#include "codec/AudioFileFormat.h"
#include "codec/SourceEnding.h"

#include <cstdint>

class CPersistentStore;

namespace vsm::codec {

// Whether an audio file can be compressed, and what its compressed form must
// record to give it back byte for byte.
struct SourceCheck {
    // Why the file cannot be compressed, for the log; null when it can.
    const char* refusal = nullptr;
    // The source's end, and whether it differs from what decompression
    // rebuilds by default (then it is recorded after the coded stream).
    SourceEnding ending;
    bool endingRecorded = false;
};

// The coder must take the samples (8-, 16- or 24-bit integer PCM) and the
// format's frame fields must agree with the sound data (the WAVE block align,
// the AIFF frame count), as a restored file is checked for them. WAVE sound
// data must be whole frames; in AIFF a partial frame is what an offset word
// that is not a multiple of the frame size leaves, and the frame count vouches
// for it. Everything else of the file is carried: chunks as they are, its end
// in the ending record.
//
// The check that the compressor and the plug-in's selection make. The store
// stands at the first sample byte, as the format readers leave it, and is put
// back there.
SourceCheck CheckSource(CPersistentStore& file, const AudioFileFormat& format, uint32_t soundSize);

// Whether the file compresses to the layout that every reader of it restores:
// whole frames, a byte rate that agrees with the rate and block align, and an
// end that needs no record. Deliveries code only such audio, since their
// receivers may be older than their senders; other audio goes to their
// general compression.
bool ComesBackWhole(CPersistentStore& file, const AudioFileFormat& format, uint32_t soundSize);

} // namespace vsm::codec

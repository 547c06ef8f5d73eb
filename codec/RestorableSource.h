#pragma once

#include "codec/AudioFileFormat.h"

#include <cstdint>

class CPersistentStore;

namespace vsm::codec {

// Whether an audio file can be compressed: whether its compressed form would
// give it back byte for byte. The coder must take its samples (codable PCM,
// whole frames, and redundant format fields that agree with the sound data, as
// a restored file is checked for them). Its form size must be its length less
// 8, as a restored file's is. Odd-sized sound data must end the file without a
// pad byte, or be followed by a zero pad byte and a further chunk:
// decompression writes a zero pad byte before a chunk and none at the end of
// the file, and the compressed form has no room to say otherwise.
//
// The one check that the compressor, the plug-in's selection and a delivery's
// choice of coder all make. The store stands at the first sample byte, as the
// format readers leave it, and is put back there.
bool ComesBackWhole(CPersistentStore& file, const AudioFileFormat& format, uint32_t soundSize);

} // namespace vsm::codec

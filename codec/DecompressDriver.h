#pragma once

#include "codec/AudioFileFormat.h"
#include "codec/CodecTask.h"

#include <cstdint>

class CPersistentStore;

namespace vsm::codec {

// Restores the uncompressed audio file from its compressed form. The channel
// count and sample width are those of the compressed media's format. Returns 0
// with *status 1 (done) or 2 (cancelled after a pass), or a failure code with
// *status 3: 0x8804A006 for a file that is not of the compressed layout, whose
// format chunk or stored size disagrees with the format given, whose coded
// stream does not decode to exactly the stored sound data, that is shorter
// or longer than its form size says (cut or grown), or whose restored form
// would not fit its 32-bit size. The stream carries no checksum; what it does
// carry is checked: the stream must end where the last block ends (only the
// zero bits that pad its last byte may follow, then the record of the
// source's end where it has one, codec/SourceEnding.h), the samples after the
// last frame of the last pass must be the zeros the encoder put there, and
// every sample must fit the sample width. A damaged stream almost never passes
// all three. The destination must keep its length when
// written in the middle, as a file store does.
//
// The restored header is checked too, since the stream cannot vouch for it:
// the restored sound chunk must be "data" or "SSND" (in any case), WAVE's
// unused info words zero, and the format chunk integer PCM with the expected
// channels and width and with fields that agree with the restored sound data
// (DescribesSoundData); the sample rate, byte rate and block align must also
// equal the expected ones where those are not 0.
int32_t DecompressAudioFile(CPersistentStore& source, CPersistentStore& destination,
                            const AudioFileFormat& expected, const CodecTask& task,
                            int32_t* status);
// The same where only the channel count and sample width are known.
int32_t DecompressAudioFile(CPersistentStore& source, CPersistentStore& destination,
                            uint16_t channels, uint16_t bitsPerSample, const CodecTask& task,
                            int32_t* status);

} // namespace vsm::codec

#pragma once

#include "codec/AudioFileFormat.h"

#include <cstdint>
#include <string>

class CPersistentStore;

// Recognises WAVE and AIFF files and finds their sound data. Chunk identifiers
// compare without regard to case; every size read is checked against the file.

// AUDIO_FILE_WAVE or AUDIO_FILE_AIFF in *type and 0; 0x8814010F for anything
// else (AIFF-C, RIFX, unreadable files, and at once for FIFOs and devices).
int32_t GetAudioFileType(const std::string& path, int32_t* type);
// The same for a file already open, read from its present position.
int32_t GetAudioFileType(CPersistentStore& file, int32_t* type);

// Fills the format from "fmt ", sets *soundSize to the size of the "data" chunk
// and leaves the store at its first byte. 0, or 0x84140103 (format partly
// filled) when the file is malformed, "data" comes before "fmt ", or the sound
// data reaches past the end of the file.
int32_t ReadWaveFormat(vsm::codec::AudioFileFormat* format, uint32_t* soundSize,
                       CPersistentStore* file);

// The same for AIFF: "COMM" and "SSND"; *soundSize excludes the SSND offset and
// block-size words, and the store stands after them (a non-zero offset is
// ignored: the sound data is taken to start right there).
int32_t ReadAiffFormat(vsm::codec::AudioFileFormat* format, uint32_t* soundSize,
                       CPersistentStore* file);

namespace vsm::codec {
// Only the format chunk ("fmt " or "COMM") of a WAVE or AIFF file, whatever
// follows it: what a compressed file, which has no sound chunk, says of its
// samples. 0, or 0x84140103 when there is no readable format chunk.
int32_t ReadContainerFormat(AudioFileFormat* format, CPersistentStore* file);
} // namespace vsm::codec

// Sound Designer II files cannot be read on this platform: always 0x88040112.
int32_t ReadSd2Format(vsm::codec::AudioFileFormat* format, uint32_t* soundSize,
                      const std::string& path);

#pragma once

#include "platform/Export.h"

#include <cstdint>
#include <cstdio>
#include <ostream>

class CVsmAudioFormat;

// Reading the format of WAVE (little-endian) and AIFF (big-endian) files and
// writing their headers. The readers leave the file at the start of the sample
// data; they return 0, or 0x84140103 on any failure (the format then partly
// filled). The writers return 0, or 0x84140103 when a length does not fit its
// 32-bit field, the format has no frame size, or the stream fails.

VSM_EXPORT int32_t ReadWaveFormatFromFile(CVsmAudioFormat* format, int32_t* dataLength, FILE* file);
// RIFF header and "fmt " chunk at position 0 of the stream; the RIFF length
// counts lengthA + lengthB bytes after the 44-byte header.
VSM_EXPORT int32_t WriteWaveHeader(const CVsmAudioFormat* format, int32_t lengthA, int32_t lengthB,
                                   std::ostream& out);
// The "data" chunk header, at the stream's position.
VSM_EXPORT int32_t WriteWaveDataHeader(int32_t dataLength, std::ostream& out);

VSM_EXPORT int32_t ReadAiffFormatFromFile(CVsmAudioFormat* format, int32_t* dataLength, FILE* file);
// FORM header and "COMM" chunk at position 0; lengthA is the sample data, from
// which the frame count comes.
VSM_EXPORT int32_t WriteAiffHeader(const CVsmAudioFormat* format, int32_t lengthA, int32_t lengthB,
                                   std::ostream& out);
// The "SSND" chunk header with zero offset and block size, at the position.
VSM_EXPORT int32_t WriteAiffDataHeader(int32_t dataLength, std::ostream& out);

// The 80-bit extended-precision form, big-endian, in which AIFF keeps its
// sample rate.
VSM_EXPORT void DoubleToExtended(double value, unsigned char out[10]);

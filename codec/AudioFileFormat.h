#pragma once

#include <cstdint>

// AudioFileType: the container kind, as it travels in the parameter block.
enum : int32_t { AUDIO_FILE_WAVE = 1, AUDIO_FILE_AIFF = 2, AUDIO_FILE_SDII = 3 };

namespace vsm::codec {

// What the readers learn of an audio file, in host byte order. The plug-in turns
// it into the media format it hands out.
struct AudioFileFormat {
    uint16_t formatTag = 0;    // WAVE format tag (1 PCM); 1 for AIFF
    bool pcmSubFormat = false; // an EXTENSIBLE "fmt " names PCM
    uint16_t channels = 0;
    uint32_t sampleRate = 0;
    uint16_t bitsPerSample = 0;
    uint32_t bytesPerSecond = 0; // WAVE only
    uint16_t blockAlign = 0;     // WAVE only
    uint32_t frames = 0;         // AIFF only: the frame count of "COMM"
    uint32_t soundOffset = 0;    // AIFF only: bytes of "SSND" before the first frame
};

// Whether the coder can take the samples: integer PCM of 8, 16 or 24 bits and at
// least one channel.
bool IsCodablePcm(const AudioFileFormat& format);

// Bytes of one frame: a sample of every channel.
inline uint32_t FrameSize(const AudioFileFormat& format) {
    return static_cast<uint32_t>(format.channels) * (format.bitsPerSample / 8u);
}

// Whether the format's redundant fields agree with the sound data: in WAVE the
// block align is a frame, in AIFF the frame count covers the sound data after
// the offset (or, as the sound data is coded whole, all of it). A compressed
// file keeps these fields but the coded stream does not, so they are checked
// when compressing and again when the file is restored.
bool DescribesSoundData(const AudioFileFormat& format, uint32_t soundSize, bool aiff);

} // namespace vsm::codec

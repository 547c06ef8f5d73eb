#include "codec/AudioFileFormat.h"

namespace vsm::codec {

namespace {
constexpr uint16_t kWavePcm = 1;
constexpr uint16_t kWaveExtensible = 0xFFFE;
} // namespace

bool IsCodablePcm(const AudioFileFormat& format) {
    const bool pcm = format.formatTag == kWavePcm ||
                     (format.formatTag == kWaveExtensible && format.pcmSubFormat);
    const uint16_t bits = format.bitsPerSample;
    return pcm && format.channels >= 1 && (bits == 8 || bits == 16 || bits == 24);
}

bool DescribesSoundData(const AudioFileFormat& format, uint32_t soundSize, bool aiff) {
    const uint64_t frameSize = FrameSize(format);
    if (aiff) {
        const uint64_t frameBytes = uint64_t{format.frames} * frameSize;
        return frameBytes == soundSize || frameBytes + format.soundOffset == soundSize;
    }
    // The 16-bit field holds what writers compute in it, wrapped like theirs
    // for the widest frames. The byte rate is left alone: no reader of the
    // samples needs it, and writers get it wrong.
    return format.blockAlign == static_cast<uint16_t>(frameSize);
}

} // namespace vsm::codec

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
    // The 16- and 32-bit fields hold what writers compute in them, wrapped
    // like theirs for the widest frames.
    return format.blockAlign == static_cast<uint16_t>(frameSize) &&
           format.bytesPerSecond ==
               static_cast<uint32_t>(uint64_t{format.sampleRate} * format.blockAlign);
}

} // namespace vsm::codec

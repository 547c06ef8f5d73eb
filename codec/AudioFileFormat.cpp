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

} // namespace vsm::codec

// The audio readers and both file drivers on hostile files held in memory.
#include "codec/AudioFileReader.h"
#include "codec/CompressDriver.h"
#include "codec/DecompressDriver.h"
#include "tests/fuzz/codec/FlatStore.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1 << 20))
        return 0;
    // The first byte picks the format a decompress task would be given.
    static const uint16_t kWidths[] = {8, 16, 24};
    const uint16_t bits = kWidths[data[0] % 3];
    const uint16_t channels = static_cast<uint16_t>(1 + (data[0] >> 2) % 2);
    ++data;
    --size;

    {
        FlatStore source(data, size);
        FlatStore destination;
        int32_t status = 0;
        DecompressAudioFile(source, destination, channels, bits, CodecTask{}, &status);
    }
    for (int type = AUDIO_FILE_WAVE; type <= AUDIO_FILE_AIFF; ++type) {
        FlatStore source(data, size);
        AudioFileFormat format;
        uint32_t soundSize = 0;
        const int32_t read = type == AUDIO_FILE_WAVE ? ReadWaveFormat(&format, &soundSize, &source)
                                                     : ReadAiffFormat(&format, &soundSize, &source);
        if (read == 0 && IsCodablePcm(format) && format.channels <= 8) {
            FlatStore destination;
            int32_t status = 0;
            CompressAudioFile(source, destination, format, soundSize, CodecTask{}, &status);
        }
    }
    return 0;
}

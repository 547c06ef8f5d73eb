// The audio readers and both file drivers on hostile files held in memory.
#include "codec/AudioFileReader.h"
#include "codec/CompressDriver.h"
#include "codec/DecompressDriver.h"
#include "foundation/PersistentMemoryBuffer.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

CPersistentMemoryBuffer* StoreOf(const uint8_t* data, size_t size) {
    void* block = std::malloc(size ? size : 1);
    std::memcpy(block, data, size);
    return new CPersistentMemoryBuffer(block, static_cast<uint32_t>(size));
}

} // namespace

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
        CPersistentMemoryBuffer* source = StoreOf(data, size);
        CPersistentMemoryBuffer destination(8192);
        int32_t status = 0;
        DecompressAudioFile(*source, destination, channels, bits, CodecTask{}, &status);
        delete source;
    }
    for (int type = AUDIO_FILE_WAVE; type <= AUDIO_FILE_AIFF; ++type) {
        CPersistentMemoryBuffer* source = StoreOf(data, size);
        AudioFileFormat format;
        uint32_t soundSize = 0;
        const int32_t read = type == AUDIO_FILE_WAVE ? ReadWaveFormat(&format, &soundSize, source)
                                                     : ReadAiffFormat(&format, &soundSize, source);
        if (read == 0 && IsCodablePcm(format) && format.channels <= 8) {
            CPersistentMemoryBuffer destination(8192);
            int32_t status = 0;
            CompressAudioFile(*source, destination, format, soundSize, CodecTask{}, &status);
        }
        delete source;
    }
    return 0;
}

// The audio readers and both file drivers on hostile files held in memory,
// with whatever channel count and sample width the file's format chunk claims.
// A file the compressor takes must come back byte for byte.
#include "codec/AudioFileReader.h"
#include "codec/CompressDriver.h"
#include "codec/DecompressDriver.h"
#include "tests/support/FlatStore.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace vsm::codec;
using vsm::test::FlatStore;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1 << 20))
        return 0;
    {
        // Decompression takes the format the way a host that read the
        // compressed file would.
        FlatStore source(data, size);
        AudioFileFormat format;
        if (ReadContainerFormat(&format, &source) == 0) {
            FlatStore destination;
            int32_t status = 0;
            source.SetPosition(0);
            DecompressAudioFile(source, destination, format.channels, format.bitsPerSample,
                                CodecTask{}, &status);
        }
    }
    for (int type = AUDIO_FILE_WAVE; type <= AUDIO_FILE_AIFF; ++type) {
        FlatStore source(data, size);
        AudioFileFormat format;
        uint32_t soundSize = 0;
        const int32_t read = type == AUDIO_FILE_WAVE ? ReadWaveFormat(&format, &soundSize, &source)
                                                     : ReadAiffFormat(&format, &soundSize, &source);
        if (read == 0 && IsCodablePcm(format)) {
            FlatStore destination;
            int32_t status = 0;
            CompressAudioFile(source, destination, format, soundSize, CodecTask{}, &status);
            if (status != RNDR_STATUS_DONE)
                continue;
            // Whatever the compressor takes comes back byte for byte.
            destination.SetPosition(0);
            FlatStore restored;
            status = 0;
            DecompressAudioFile(destination, restored, format, CodecTask{}, &status);
            const std::vector<uint8_t>& got = restored.Bytes();
            if (status != RNDR_STATUS_DONE || got.size() != size ||
                (size > 0 && std::memcmp(got.data(), data, size) != 0)) {
                std::fprintf(stderr, "an accepted file does not come back (status %d)\n", status);
                std::abort();
            }
        }
    }
    return 0;
}

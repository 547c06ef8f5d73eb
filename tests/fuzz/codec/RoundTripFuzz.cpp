// Compression then decompression of any PCM WAVE or AIFF file gives the file
// back, byte for byte. The one file the compressed form cannot give back, one
// whose odd-sized sound chunk is followed by nothing but its pad byte, is
// refused by compression. The input
// describes the file (container, width, channels, the chunks around the sound
// chunk) and gives the sample bytes.
#include "codec/AudioFileReader.h"
#include "codec/CompressDriver.h"
#include "codec/DecompressDriver.h"
#include "foundation/ErrorCodes.h"
#include "tests/support/AudioFiles.h"
#include "tests/support/FlatStore.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace vsm::codec;
using namespace vsm::test::audio;
using vsm::test::FlatStore;

namespace {

constexpr uint16_t kMaxChannels = 600;
constexpr size_t kMaxSoundBytes = 1 << 14;

// Whether the reader would take the chunk for the format or sound chunk.
bool IsReserved(std::string id) {
    for (char& c : id) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return id == "FMT " || id == "DATA" || id == "COMM" || id == "SSND" || id == "QUIB";
}

std::vector<Chunk> OddChunks(FuzzedDataProvider& input) {
    std::vector<Chunk> chunks(input.ConsumeIntegralInRange<size_t>(0, 3));
    for (Chunk& chunk : chunks) {
        chunk.id = input.ConsumeBytesAsString(4);
        chunk.id.resize(4, ' ');
        if (IsReserved(chunk.id))
            chunk.id = "JUNK";
        chunk.data = input.ConsumeBytesAsString(input.ConsumeIntegralInRange<size_t>(0, 33));
    }
    return chunks;
}

// The sound bytes: what the input still holds, repeated with a twist so that
// a short input still gives changing samples.
Bytes Samples(FuzzedDataProvider& input, size_t size) {
    const Bytes seed = input.ConsumeRemainingBytesAsString();
    Bytes out(size, '\0');
    if (seed.empty())
        return out;
    for (size_t i = 0; i < size; ++i)
        out[i] = static_cast<char>(seed[i % seed.size()] + static_cast<char>(i / seed.size()));
    return out;
}

[[noreturn]] void Mismatch(const char* what) {
    std::fprintf(stderr, "round trip: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    const bool aiff = input.ConsumeBool();
    const uint16_t bits = static_cast<uint16_t>(8 * input.ConsumeIntegralInRange<int>(1, 3));
    const uint16_t channels = input.ConsumeIntegralInRange<uint16_t>(1, kMaxChannels);
    const size_t frameSize = static_cast<size_t>(channels) * (bits / 8);
    const uint32_t frames = input.ConsumeIntegralInRange<uint32_t>(
        0, static_cast<uint32_t>(std::min<size_t>(300, kMaxSoundBytes / frameSize)));
    const uint32_t offset = input.ConsumeIntegral<uint32_t>();
    const uint32_t blockSize = input.ConsumeIntegral<uint32_t>();
    const std::vector<Chunk> before = OddChunks(input);
    const std::vector<Chunk> between = OddChunks(input);
    const std::vector<Chunk> after = OddChunks(input);
    const Bytes sound = Samples(input, frames * frameSize);

    std::vector<Chunk> chunks = before;
    chunks.push_back(aiff ? Chunk{"COMM", AiffComm(channels, frames, bits, 44100)}
                          : Chunk{"fmt ", WaveFmt(1, channels, 44100, bits)});
    chunks.insert(chunks.end(), between.begin(), between.end());
    chunks.push_back(aiff ? Chunk{"SSND", Be32(offset) + Be32(blockSize) + sound}
                          : Chunk{"data", sound});
    chunks.insert(chunks.end(), after.begin(), after.end());
    const Bytes file = aiff ? Form(chunks) : Riff(chunks);

    FlatStore source(reinterpret_cast<const uint8_t*>(file.data()), file.size());
    AudioFileFormat format;
    uint32_t soundSize = 0;
    const int32_t read = aiff ? ReadAiffFormat(&format, &soundSize, &source)
                              : ReadWaveFormat(&format, &soundSize, &source);
    if (read != VSM_OK || soundSize != sound.size())
        Mismatch("the reader does not find the sound data");
    FlatStore packed;
    int32_t status = 0;
    const int32_t compressed =
        CompressAudioFile(source, packed, format, soundSize, CodecTask{}, &status);
    const size_t soundChunkSize = sound.size() + (aiff ? 8 : 0);
    if ((soundChunkSize & 1) && after.empty()) {
        if (compressed != VSM_E_PLUGIN_INVALID_FILE || status != RNDR_STATUS_FAILED)
            Mismatch("a pad byte that ends the file is not refused");
        return 0;
    }
    if (compressed != VSM_OK || status != RNDR_STATUS_DONE)
        Mismatch("compression fails");
    packed.SetPosition(0);
    FlatStore restored;
    status = 0;
    if (DecompressAudioFile(packed, restored, channels, bits, CodecTask{}, &status) != VSM_OK ||
        status != RNDR_STATUS_DONE)
        Mismatch("decompression fails");

    const std::vector<uint8_t>& got = restored.Bytes();
    if (got.size() != file.size() || std::memcmp(got.data(), file.data(), got.size()) != 0)
        Mismatch("the restored file differs from the source");
    return 0;
}

// Compression then decompression of any PCM WAVE or AIFF file gives the file
// back, byte for byte: whatever chunks surround the sound chunk, whatever its
// pad byte, the AIFF offset word and the bytes it skips, the WAVE byte rate,
// the form size word and bytes after the form. The input describes the file
// (container, width, channels, the chunks around the sound chunk, its end) and
// gives the sample bytes.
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
    // Bytes the AIFF offset word skips before the first frame; or any offset
    // word over none, which the frame count then does not count.
    const Bytes skipped = input.ConsumeBytesAsString(input.ConsumeIntegralInRange<size_t>(0, 5));
    const uint32_t offset =
        skipped.empty() ? input.ConsumeIntegral<uint32_t>() : static_cast<uint32_t>(skipped.size());
    const uint32_t blockSize = input.ConsumeIntegral<uint32_t>();
    const bool oddByteRate = input.ConsumeBool();
    const uint8_t pad = input.ConsumeBool() ? input.ConsumeIntegral<uint8_t>() : 0;
    const bool formSizeOff = input.ConsumeBool();
    const uint32_t formSize = input.ConsumeIntegral<uint32_t>();
    const Bytes beyondForm = input.ConsumeBytesAsString(input.ConsumeIntegralInRange<size_t>(0, 9));
    const std::vector<Chunk> before = OddChunks(input);
    const std::vector<Chunk> between = OddChunks(input);
    const std::vector<Chunk> after = OddChunks(input);
    const Bytes sound = Samples(input, frames * frameSize);

    std::vector<Chunk> chunks = before;
    Bytes fmt = WaveFmt(1, channels, 44100, bits);
    if (oddByteRate)
        fmt.replace(8, 4, Le32(formSize));
    chunks.push_back(aiff ? Chunk{"COMM", AiffComm(channels, frames, bits, 44100)}
                          : Chunk{"fmt ", fmt});
    chunks.insert(chunks.end(), between.begin(), between.end());
    const Bytes soundChunk = aiff ? Be32(offset) + Be32(blockSize) + skipped + sound : sound;
    chunks.push_back({aiff ? "SSND" : "data", soundChunk});
    chunks.insert(chunks.end(), after.begin(), after.end());
    Bytes file = aiff ? Form(chunks) : Riff(chunks);
    // The pad byte after odd-sized sound data, wherever it is in the file.
    if ((soundChunk.size() & 1) && pad != 0) {
        size_t at = 12;
        for (size_t i = 0; i + after.size() + 1 < chunks.size(); ++i)
            at += 8 + chunks[i].data.size() + (chunks[i].data.size() & 1);
        at += 8 + soundChunk.size();
        if (at < file.size())
            file[at] = static_cast<char>(pad);
    }
    if (formSizeOff)
        file.replace(4, 4, aiff ? Be32(formSize) : Le32(formSize));
    file += beyondForm;

    FlatStore source(reinterpret_cast<const uint8_t*>(file.data()), file.size());
    AudioFileFormat format;
    uint32_t soundSize = 0;
    const int32_t read = aiff ? ReadAiffFormat(&format, &soundSize, &source)
                              : ReadWaveFormat(&format, &soundSize, &source);
    if (read != VSM_OK || soundSize != sound.size() + (aiff ? skipped.size() : 0))
        Mismatch("the reader does not find the sound data");
    FlatStore packed;
    int32_t status = 0;
    const int32_t compressed =
        CompressAudioFile(source, packed, format, soundSize, CodecTask{}, &status);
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

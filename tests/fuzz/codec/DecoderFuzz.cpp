// The block decoder on hostile streams: it must neither read outside its
// buffer nor wait for input forever, and both builds of its loops must take
// the same blocks and write the same bytes of the frames.
#include "codec/BitBuffer.h"
#include "codec/ChannelDecoder.h"
#include "codec/KernelChoice.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

// A digest of the frames after each block taken, in the order the blocks were
// taken (a stream of silent blocks would make the frames themselves many).
uint64_t Decode(const uint8_t* data, size_t size, int32_t bits, size_t channels, size_t chunk,
                bool bigEndian) {
    CBitBuffer buffer(32768);
    std::vector<CChannelDecoder> decoders(channels);
    for (auto& decoder : decoders)
        decoder.Setup(128, bits, &buffer);
    const size_t width = static_cast<size_t>(bits / 8);
    const size_t stride = channels * width;
    std::vector<uint8_t> frames(128 * stride);
    uint64_t digest = 14695981039346656037u;
    size_t channel = 0;
    for (size_t pos = 0; pos < size; pos += chunk) {
        const size_t n = size - pos < chunk ? size - pos : chunk;
        if (!buffer.Append(data + pos, n))
            break; // a block longer than the buffer: a corrupt stream
        while (decoders[channel].DecodeBlockStrided(frames.data() + channel * width,
                                                    static_cast<int32_t>(stride), bigEndian)) {
            for (const uint8_t byte : frames)
                digest = (digest ^ byte) * 1099511628211u;
            channel = (channel + 1) % channels;
        }
    }
    return digest;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    static const int32_t kWidths[] = {8, 16, 24};
    const int32_t bits = kWidths[data[0] % 3];
    const size_t channels = 1 + (data[0] >> 2) % 3;
    const bool bigEndian = (data[0] >> 4) & 1;
    const size_t chunk = 1 + data[1] % 64;
    data += 2;
    size -= 2;

    vsm::codec::SetWideKernels(false);
    const auto portable = Decode(data, size, bits, channels, chunk, bigEndian);
    if (!vsm::codec::WideKernelsSupported())
        return 0;
    vsm::codec::SetWideKernels(true);
    if (Decode(data, size, bits, channels, chunk, bigEndian) != portable)
        std::abort(); // the builds disagree
    return 0;
}

// The block decoder on hostile streams: it must neither read outside its
// buffer nor wait for input forever.
#include "codec/BitBuffer.h"
#include "codec/ChannelDecoder.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    static const int32_t kWidths[] = {8, 16, 24};
    const int32_t bits = kWidths[data[0] % 3];
    const size_t channels = 1 + (data[0] >> 2) % 3;
    const size_t chunk = 1 + data[1] % 64;
    data += 2;
    size -= 2;

    CBitBuffer buffer(32768);
    std::vector<CChannelDecoder> decoders(channels);
    for (auto& decoder : decoders)
        decoder.Setup(128, bits, &buffer);
    std::vector<uint8_t> out(128 * 3);
    size_t channel = 0;
    for (size_t pos = 0; pos < size; pos += chunk) {
        const size_t n = size - pos < chunk ? size - pos : chunk;
        if (!buffer.Append(data + pos, n))
            break; // a block longer than the buffer: a corrupt stream
        while (decoders[channel].DecodeBlock(out.data()))
            channel = (channel + 1) % channels;
    }
    return 0;
}

#include "codec/DecompressDriver.h"

#include "codec/BitBuffer.h"
#include "codec/ChannelDecoder.h"
#include "codec/ChunkCopier.h"
#include "codec/ChunkIo.h"
#include "codec/SampleLayout.h"
#include "foundation/ErrorCodes.h"
#include "foundation/PersistentStore.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

using namespace vsm::codec;

namespace {

constexpr size_t kDecoderBits = 32768;
constexpr uint32_t kReadSize = 2048;

// Sample j of channel `channel` -> frame j at byte channel * width.
template <uint32_t Width, bool BigEndian>
void InterleaveAs(const uint8_t* samples, uint32_t channel, uint32_t channels, uint8_t* frames) {
    const uint32_t frameSize = channels * Width;
    uint8_t* to = frames + channel * Width;
    for (uint32_t j = 0; j < kCodecBlockFrames; ++j) {
        for (uint32_t b = 0; b < Width; ++b)
            to[j * frameSize + b] = samples[j * Width + (BigEndian ? Width - 1 - b : b)];
    }
}

void Interleave(const uint8_t* samples, uint32_t channel, uint32_t channels, uint32_t width,
                bool bigEndian, uint8_t* frames) {
    WithSampleLayout(width, bigEndian, [&](auto bytes, auto big) {
        InterleaveAs<bytes(), big()>(samples, channel, channels, frames);
    });
}

} // namespace

int32_t DecompressAudioFile(CPersistentStore& source, CPersistentStore& destination,
                            uint16_t channels, uint16_t bitsPerSample, const CodecTask& task,
                            int32_t* status) {
    if (channels < 1 || (bitsPerSample != 8 && bitsPerSample != 16 && bitsPerSample != 24))
        return FailCodecTask(status, VSM_E_PLUGIN_UNSUPPORTED_TYPE);
    CProgressPacer pacer(task.progress, CProgressPacer::Mode::Decompress);

    CChunkCopier copier(&source, &destination);
    uint32_t length = 0, restore = 0;
    if (!copier.CopyLeadingChunks(true, &length, &restore))
        return FailCodecTask(status, copier.WriteFailed() ? VSM_E_PLUGIN_WRITE_OUTPUT
                                                          : VSM_E_PLUGIN_UNEXPECTED_FORMAT);
    const int32_t streamStart = source.GetPosition();
    const bool aiff = copier.GetKind() == CChunkCopier::KIND_AIFF;

    const uint32_t width = bitsPerSample / 8u;
    const uint32_t frameSize = channels * width;
    std::unique_ptr<CBitBuffer> bits;
    std::vector<CChannelDecoder> decoders;
    std::vector<uint8_t> samples, frames;
    try {
        bits = std::make_unique<CBitBuffer>(kDecoderBits);
        decoders = std::vector<CChannelDecoder>(channels);
        samples.assign(kCodecBlockFrames * width, 0);
        frames.assign(kCodecBlockFrames * frameSize, 0);
    } catch (const std::bad_alloc&) {
        return FailCodecTask(status, VSM_E_OUT_OF_MEMORY);
    }
    for (auto& decoder : decoders)
        decoder.Setup(kCodecBlockFrames, bitsPerSample, bits.get());

    bool writeFailed = false;
    uint8_t input[kReadSize];
    uint32_t channel = 0;
    uint64_t left = restore;
    for (uint64_t position = 0; position < length; position += kReadSize) {
        const unsigned int wanted =
            static_cast<unsigned int>(std::min<uint64_t>(kReadSize, length - position));
        if (source.Read(input, 1, wanted) != wanted)
            return FailCodecTask(status, VSM_E_PLUGIN_UNEXPECTED_FORMAT);
        // Once the sound data is complete the rest is padding only. Only the
        // stream's own bytes go in: zeros after it would decode as silent
        // blocks and hide a stream that ends too early.
        if (left > 0) {
            if (!bits->Append(input, wanted))
                return FailCodecTask(status,
                                     VSM_E_PLUGIN_UNEXPECTED_FORMAT); // no block can be that long
            while (left > 0 && decoders[channel].DecodeBlock(samples.data())) {
                Interleave(samples.data(), channel, channels, width, aiff, frames.data());
                if (++channel < channels)
                    continue;
                channel = 0;
                const uint64_t n = std::min<uint64_t>(left, frames.size());
                if (destination.Write(frames.data(), 1, static_cast<unsigned int>(n)) != n)
                    return FailCodecTask(status, VSM_E_PLUGIN_WRITE_OUTPUT);
                left -= n;
            }
        }
        if (task.IsCancelled()) {
            *status = CODEC_STATUS_CANCELLED;
            return VSM_OK;
        }
        pacer.Update(static_cast<double>(position), static_cast<double>(length));
    }
    if (left > 0)
        return FailCodecTask(status, VSM_E_PLUGIN_UNEXPECTED_FORMAT);

    int64_t afterStream = static_cast<int64_t>(streamStart) + length + (length & 1);
    afterStream = std::min<int64_t>(afterStream, source.GetSize());
    source.SetPosition(static_cast<int32_t>(afterStream));
    if ((destination.GetPosition() & 1) && afterStream < source.GetSize()) {
        if (destination.Write("", 1, 1) != 1)
            writeFailed = true;
    }
    const uint32_t formSize = copier.CopyTrailingChunks();
    if (copier.ReadFailed())
        return FailCodecTask(status, VSM_E_PLUGIN_UNEXPECTED_FORMAT);
    if (!PatchFormSize(destination, formSize, aiff))
        writeFailed = true;
    if (writeFailed || copier.WriteFailed())
        return FailCodecTask(status, VSM_E_PLUGIN_WRITE_OUTPUT);
    *status = CODEC_STATUS_DONE;
    return VSM_OK;
}

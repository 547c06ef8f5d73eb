#include "codec/CompressDriver.h"

#include "codec/BitBuffer.h"
#include "codec/ChannelEncoder.h"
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

constexpr size_t kBitsPerChannel = 16384;
constexpr size_t kOutputArea = 512;

// Frame j, channel c -> channel buffer c at (4 - width) + j * width, little-endian.
template <uint32_t Width, bool BigEndian>
void DeinterleaveAs(const uint8_t* frames, uint32_t count, uint32_t channels,
                    std::vector<std::vector<uint8_t>>& out) {
    const uint32_t frameSize = channels * Width;
    for (uint32_t c = 0; c < channels; ++c) {
        uint8_t* to = out[c].data() + (4 - Width);
        const uint8_t* from = frames + c * Width;
        for (uint32_t j = 0; j < count; ++j) {
            for (uint32_t b = 0; b < Width; ++b)
                to[j * Width + b] = from[j * frameSize + (BigEndian ? Width - 1 - b : b)];
        }
    }
}

void Deinterleave(const uint8_t* frames, uint32_t count, uint32_t channels, uint32_t width,
                  bool bigEndian, std::vector<std::vector<uint8_t>>& out) {
    WithSampleLayout(width, bigEndian, [&](auto bytes, auto big) {
        DeinterleaveAs<bytes(), big()>(frames, count, channels, out);
    });
}

} // namespace

int32_t CompressAudioFile(CPersistentStore& source, CPersistentStore& destination,
                          const AudioFileFormat& format, uint32_t soundSize, const CodecTask& task,
                          int32_t* status) {
    if (!IsCodablePcm(format))
        return FailCodecTask(status, VSM_E_PLUGIN_UNSUPPORTED_TYPE);
    CProgressPacer pacer(task.progress, CProgressPacer::Mode::Compress);

    CChunkCopier copier(&source, &destination);
    uint32_t length = 0, unused = 0;
    if (!copier.CopyLeadingChunks(false, &length, &unused))
        return FailCodecTask(status, copier.WriteFailed() ? VSM_E_PLUGIN_WRITE_OUTPUT
                                                          : VSM_E_PLUGIN_INVALID_FILE);
    if (length != soundSize)
        return FailCodecTask(status, VSM_E_PLUGIN_INVALID_FILE);
    const int32_t sizeField = destination.GetPosition() - 20;
    const int32_t soundStart = source.GetPosition();
    const bool aiff = copier.GetKind() == CChunkCopier::KIND_AIFF;

    const uint32_t width = format.bitsPerSample / 8u;
    const uint32_t channels = format.channels;
    const uint32_t frameSize = channels * width;
    std::vector<CChannelEncoder> encoders;
    std::vector<std::vector<uint8_t>> channelBuffers;
    std::vector<uint8_t> frames;
    std::unique_ptr<CBitBuffer> bits;
    try {
        bits = std::make_unique<CBitBuffer>(channels * kBitsPerChannel);
        encoders = std::vector<CChannelEncoder>(channels);
        channelBuffers.assign(channels, std::vector<uint8_t>(kCodecBlockFrames * width + 8, 0));
        frames.assign(kCodecBlockFrames * frameSize, 0);
    } catch (const std::bad_alloc&) {
        return FailCodecTask(status, VSM_E_OUT_OF_MEMORY);
    }
    for (auto& encoder : encoders) {
        if (encoder.Init(kCodecBlockFrames, format.bitsPerSample, bits.get()) != VSM_OK)
            return FailCodecTask(status, VSM_E_OUT_OF_MEMORY);
    }

    uint8_t out[kOutputArea];
    bool writeFailed = false;
    auto put = [&](const void* bytes, int32_t n) {
        if (n > 0 && destination.Write(bytes, 1, static_cast<unsigned int>(n)) !=
                         static_cast<unsigned int>(n))
            writeFailed = true;
    };

    for (uint64_t done = 0; done < soundSize; done += kCodecBlockFrames * frameSize) {
        // A pass holds up to 128 frames. A last partial frame is coded whole,
        // its missing bytes read past the sound data (or zero at the end of
        // the file); decompression writes back only the stored size.
        const uint64_t left = soundSize - done;
        const uint64_t frameCount =
            std::min<uint64_t>(kCodecBlockFrames, std::max((left + 1) / frameSize,
                                                           (left + frameSize - 1) / frameSize));
        const uint32_t count = static_cast<uint32_t>(frameCount);
        const unsigned int wanted = count * frameSize;
        // Never read past the end of the file: the store would turn failed.
        const unsigned int available =
            static_cast<unsigned int>(std::min<int64_t>(wanted, BytesLeft(source)));
        const unsigned int got = source.Read(frames.data(), 1, available);
        // The sound data itself must arrive whole: a read error, or a file cut
        // short since its format was read, must not be coded as silence.
        if (got != available || got < std::min<uint64_t>(wanted, left))
            return FailCodecTask(status, VSM_E_PLUGIN_INVALID_FILE);
        std::memset(frames.data() + got, 0, wanted - got);
        Deinterleave(frames.data(), count, channels, width, aiff, channelBuffers);
        for (uint32_t c = 0; c < channels; ++c)
            put(out, encoders[c].EncodeBlock(channelBuffers[c].data(), static_cast<int32_t>(count),
                                             out));
        if (writeFailed)
            return FailCodecTask(status, VSM_E_PLUGIN_WRITE_OUTPUT);
        if (task.IsCancelled()) {
            *status = CODEC_STATUS_CANCELLED;
            return VSM_OK;
        }
        pacer.Update(static_cast<double>(done), static_cast<double>(soundSize));
    }
    for (auto& encoder : encoders)
        put(out, encoder.Flush(out));

    const int32_t end = destination.GetPosition();
    if (end & 1)
        put("", 1);
    const uint32_t chunkSize = static_cast<uint32_t>(end - sizeField - 4);
    if (destination.SetPosition(sizeField) != 0 ||
        !(aiff ? WriteBigEndian32(destination, chunkSize)
               : WriteLittleEndian32(destination, chunkSize)))
        writeFailed = true;

    int64_t afterSound = static_cast<int64_t>(soundStart) + soundSize + (soundSize & 1);
    afterSound = std::min<int64_t>(afterSound, source.GetSize());
    source.SetPosition(static_cast<int32_t>(afterSound));
    if (destination.SetPosition(end + (end & 1)) != 0)
        writeFailed = true;
    const uint32_t formSize = copier.CopyTrailingChunks();
    if (copier.ReadFailed())
        return FailCodecTask(status, VSM_E_PLUGIN_INVALID_FILE);
    if (!PatchFormSize(destination, formSize, aiff))
        writeFailed = true;
    if (writeFailed || copier.WriteFailed())
        return FailCodecTask(status, VSM_E_PLUGIN_WRITE_OUTPUT);
    *status = CODEC_STATUS_DONE;
    return VSM_OK;
}

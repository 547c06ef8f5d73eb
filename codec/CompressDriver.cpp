#include "codec/CompressDriver.h"

#include "codec/BitBuffer.h"
#include "codec/ChannelEncoder.h"
#include "codec/ChunkCopier.h"
#include "codec/ChunkIo.h"
#include "codec/RestorableSource.h"
#include "codec/SampleLayout.h"
#include "foundation/ErrorCodes.h"
#include "foundation/LogScope.h"
#include "foundation/PersistentStore.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

namespace vsm::codec {

namespace {

// Bytes are taken out of the bit buffer after every block, so it holds one
// coded block (below 4,000 bits) and the 0 to 7 bits left over before it.
constexpr size_t kEncoderBits = 16384;
// Room for the whole bytes of one coded block.
constexpr size_t kOutputArea = 512;
// The encoder reads each sample as the top bytes of a 32-bit word, so a channel
// buffer starts (4 - width) bytes before its first sample.
constexpr uint32_t kSampleWord = 4;

// The samples of one channel out of `count` frames, at (4 - width) + j * width,
// little-endian.
template <uint32_t Width, bool BigEndian>
void DeinterleaveAs(const uint8_t* frames, uint32_t count, uint32_t channel, uint32_t channels,
                    uint8_t* out) {
    const uint32_t frameSize = channels * Width;
    uint8_t* to = out + (kSampleWord - Width);
    const uint8_t* from = frames + channel * Width;
    if constexpr (Width == 2) {
        // One load and store per sample rather than two of each.
        for (uint32_t j = 0; j < count; ++j, from += frameSize, to += 2) {
            uint16_t sample;
            std::memcpy(&sample, from, sizeof sample);
            if constexpr (BigEndian)
                sample = __builtin_bswap16(sample);
            std::memcpy(to, &sample, sizeof sample);
        }
    } else {
        for (uint32_t j = 0; j < count; ++j) {
            for (uint32_t b = 0; b < Width; ++b)
                to[j * Width + b] = from[j * frameSize + (BigEndian ? Width - 1 - b : b)];
        }
    }
}

void Deinterleave(const uint8_t* frames, uint32_t count, uint32_t channel, uint32_t channels,
                  uint32_t width, bool bigEndian, uint8_t* out) {
    WithSampleLayout(width, bigEndian, [&](auto bytes, auto big) {
        DeinterleaveAs<bytes(), big()>(frames, count, channel, channels, out);
    });
}

} // namespace

int32_t CompressAudioFile(CPersistentStore& source, CPersistentStore& destination,
                          const AudioFileFormat& format, uint32_t soundSize, const CodecTask& task,
                          int32_t* status) {
    const int64_t soundStart = source.GetPosition64();
    const SourceCheck check = CheckSource(source, format, soundSize);
    if (check.refusal) {
        CLogScope scope(LOG_SOURCE_RNDR, "CompressAudioFile");
        VSM_LOG(LOG_LEVEL_WARNING, "Not compressed: " << check.refusal);
        return FailTask(status, VSM_E_PLUGIN_INVALID_FILE);
    }
    const uint32_t width = format.bitsPerSample / 8u;
    const uint32_t channels = format.channels;
    const uint32_t frameSize = FrameSize(format);
    ProgressPacer pacer(task.progress, ProgressPacer::Mode::Compress);

    CChunkCopier copier(&source, &destination);
    uint32_t length = 0, unused = 0;
    if (!copier.CopyLeadingChunks(false, &length, &unused))
        return FailTask(status, copier.WriteFailed() ? VSM_E_PLUGIN_WRITE_OUTPUT
                                                     : VSM_E_PLUGIN_INVALID_FILE);
    // The sound data checked above must be the sound data the copier found.
    if (length != soundSize || source.GetPosition64() != soundStart)
        return FailTask(status, VSM_E_PLUGIN_INVALID_FILE);
    const int64_t sizeField = copier.GetQuibSizeField();
    const bool aiff = copier.GetKind() == CChunkCopier::KIND_AIFF;

    // One pass at a time: its frames, and one channel's samples of them.
    const uint32_t passFrames = CodedFrames(soundSize, frameSize);
    std::optional<CBitBuffer> bits;
    std::vector<CChannelEncoder> encoders;
    std::vector<uint8_t> frames, samples;
    try {
        bits.emplace(kEncoderBits);
        encoders = std::vector<CChannelEncoder>(channels);
        frames.assign(static_cast<size_t>(passFrames) * frameSize, 0);
        samples.assign(kSampleWord + kBlockFrames * width, 0);
    } catch (const std::bad_alloc&) {
        return FailTask(status, VSM_E_OUT_OF_MEMORY);
    }
    for (auto& encoder : encoders) {
        if (encoder.Init(kBlockFrames, format.bitsPerSample, &*bits) != VSM_OK)
            return FailTask(status, VSM_E_OUT_OF_MEMORY);
    }

    uint8_t out[kOutputArea];
    bool writeFailed = false;
    auto put = [&](const void* bytes, int32_t n) {
        if (n > 0 && destination.Write(bytes, 1, static_cast<unsigned int>(n)) !=
                         static_cast<unsigned int>(n))
            writeFailed = true;
    };

    // The source's length is looked up once: asking the file every pass would
    // cost a system call per block.
    const int64_t sourceLeft = BytesLeft(source);
    for (uint64_t done = 0; done < soundSize; done += kBlockFrames * frameSize) {
        const uint64_t left = soundSize - done;
        const uint32_t count = CodedFrames(left, frameSize);
        const unsigned int wanted = count * frameSize;
        // One-byte frames take the byte after the sound data in a last short
        // pass; at the end of the file there is none and it is coded as zero.
        const unsigned int available = static_cast<unsigned int>(
            std::clamp<int64_t>(sourceLeft - static_cast<int64_t>(done), 0, wanted));
        const unsigned int got = source.Read(frames.data(), 1, available);
        // The sound data itself must arrive whole: a read error, or a file cut
        // short since its format was read, must not be coded as silence.
        if (got != available || got < std::min<uint64_t>(wanted, left))
            return FailTask(status, VSM_E_PLUGIN_INVALID_FILE);
        std::memset(frames.data() + got, 0, wanted - got);
        for (uint32_t c = 0; c < channels; ++c) {
            Deinterleave(frames.data(), count, c, channels, width, aiff, samples.data());
            put(out, encoders[c].EncodeBlock(samples.data(), static_cast<int32_t>(count), out));
        }
        // Sound that hardly compresses grows: stop once the file can no
        // longer be described by its 32-bit sizes rather than code on.
        if (writeFailed || destination.GetPosition64() - 8 > kMaxFormSize)
            return FailTask(status, VSM_E_PLUGIN_WRITE_OUTPUT);
        if (task.IsCancelled()) {
            *status = RNDR_STATUS_CANCELLED;
            return VSM_OK;
        }
        pacer.Update(static_cast<double>(done), static_cast<double>(soundSize));
    }
    // The bits are shared: only the first flush finds any pending.
    for (auto& encoder : encoders)
        put(out, encoder.Flush(out));
    if (check.endingRecorded && !WriteSourceEnding(destination, check.ending, aiff))
        writeFailed = true;

    const int64_t end = destination.GetPosition64();
    if (end & 1)
        put("", 1);
    const uint32_t chunkSize = static_cast<uint32_t>(end - sizeField - 4);
    if (!destination.SeekTo(sizeField) || !(aiff ? WriteBigEndian32(destination, chunkSize)
                                                 : WriteLittleEndian32(destination, chunkSize)))
        writeFailed = true;

    int64_t afterSound = soundStart + soundSize + (soundSize & 1);
    afterSound = std::min(afterSound, source.GetSize64());
    source.SeekTo(afterSound);
    if (!destination.SeekTo(end + (end & 1)))
        writeFailed = true;
    const int64_t formSize = copier.CopyTrailingChunks();
    if (copier.ReadFailed())
        return FailTask(status, VSM_E_PLUGIN_INVALID_FILE);
    // The file's sizes are 32-bit words: a larger file could not be restored.
    if (formSize > kMaxFormSize)
        return FailTask(status, VSM_E_PLUGIN_WRITE_OUTPUT);
    if (!PatchFormSize(destination, formSize, aiff))
        writeFailed = true;
    if (writeFailed || copier.WriteFailed())
        return FailTask(status, VSM_E_PLUGIN_WRITE_OUTPUT);
    *status = RNDR_STATUS_DONE;
    return VSM_OK;
}

} // namespace vsm::codec

#include "codec/DecompressDriver.h"

#include "codec/AudioFileReader.h"
#include "codec/BitBuffer.h"
#include "codec/ChannelDecoder.h"
#include "codec/ChunkCopier.h"
#include "codec/ChunkIo.h"
#include "codec/SampleLayout.h"
#include "codec/SourceEnding.h"
#include "foundation/BufferedFile.h"
#include "foundation/ErrorCodes.h"
#include "foundation/PersistentStore.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <vector>

namespace vsm::codec {

namespace {

// The coded stream is read straight into the decoders' bit buffer in runs the
// file store hands over without a copy through its own buffer, so that a
// block is rarely cut by the end of a run (and decoded again after the next).
constexpr uint32_t kReadSize = vsm::BufferedFile::kBufferSize;
// Beside a run, the buffer keeps up to this much of the block the last run
// ended in: the longest block the encoder writes (24-bit entries, each at
// most a bit or two over its width) is about 400 bytes.
constexpr size_t kLongestBlockBytes = 2048;
// Passes gather in memory until they make a write the output file takes
// straight from our frames rather than copying them into its buffer, with one
// call instead of one per pass.
constexpr size_t kWriteSize = vsm::BufferedFile::kBufferSize;

// Samples [0, count) of channel `channel` -> frame j at byte channel * width.
template <uint32_t Width, bool BigEndian>
void InterleaveAs(const uint8_t* samples, uint32_t count, uint32_t channel, uint32_t channels,
                  uint8_t* frames) {
    const uint32_t frameSize = channels * Width;
    uint8_t* to = frames + channel * Width;
    for (uint32_t j = 0; j < count; ++j) {
        for (uint32_t b = 0; b < Width; ++b)
            to[j * frameSize + b] = samples[j * Width + (BigEndian ? Width - 1 - b : b)];
    }
}

void Interleave(const uint8_t* samples, uint32_t count, uint32_t channel, uint32_t channels,
                uint32_t width, bool bigEndian, uint8_t* frames) {
    WithSampleLayout(width, bigEndian, [&](auto bytes, auto big) {
        InterleaveAs<bytes(), big()>(samples, count, channel, channels, frames);
    });
}

bool AllZero(const uint8_t* bytes, size_t n) {
    return std::all_of(bytes, bytes + n, [](uint8_t b) { return b == 0; });
}

// Whether a field matches the expected value, where one is given.
template <typename T> bool Matches(T stored, T expected) {
    return expected == 0 || stored == expected;
}

// Whether the compressed file's own format chunk describes the samples the
// task says it holds.
bool FormatChunkAgrees(const AudioFileFormat& stored, const AudioFileFormat& expected) {
    return IsCodablePcm(stored) && stored.channels == expected.channels &&
           stored.bitsPerSample == expected.bitsPerSample &&
           Matches(stored.sampleRate, expected.sampleRate) &&
           Matches(stored.bytesPerSecond, expected.bytesPerSecond) &&
           Matches(stored.blockAlign, expected.blockAlign);
}

} // namespace

int32_t DecompressAudioFile(CPersistentStore& source, CPersistentStore& destination,
                            uint16_t channels, uint16_t bitsPerSample, const CodecTask& task,
                            int32_t* status) {
    AudioFileFormat expected;
    expected.channels = channels;
    expected.bitsPerSample = bitsPerSample;
    return DecompressAudioFile(source, destination, expected, task, status);
}

int32_t DecompressAudioFile(CPersistentStore& source, CPersistentStore& destination,
                            const AudioFileFormat& expected, const CodecTask& task,
                            int32_t* status) {
    const uint16_t channels = expected.channels, bitsPerSample = expected.bitsPerSample;
    if (channels < 1 || (bitsPerSample != 8 && bitsPerSample != 16 && bitsPerSample != 24))
        return FailTask(status, VSM_E_PLUGIN_UNSUPPORTED_TYPE);
    ProgressPacer pacer(task.progress, ProgressPacer::Mode::Decompress);
    AudioFileFormat stored;
    if (ReadContainerFormat(&stored, &source) != VSM_OK || !FormatChunkAgrees(stored, expected))
        return FailTask(status, VSM_E_PLUGIN_UNEXPECTED_FORMAT);

    CChunkCopier copier(&source, &destination);
    uint32_t length = 0, restore = 0;
    if (!copier.CopyLeadingChunks(true, &length, &restore))
        return FailTask(status, copier.WriteFailed() ? VSM_E_PLUGIN_WRITE_OUTPUT
                                                     : VSM_E_PLUGIN_UNEXPECTED_FORMAT);
    const int64_t streamStart = source.GetPosition64();
    const bool aiff = copier.GetKind() == CChunkCopier::KIND_AIFF;
    stored.soundOffset = copier.GetSoundOffset();

    const uint32_t width = bitsPerSample / 8u;
    const uint32_t frameSize = channels * width;
    // Compression takes whole frames only, but for what an AIFF offset word
    // leaves (which the frame count vouches for), and every pass codes a
    // block of each channel, at least one bit each.
    if ((!aiff && restore % frameSize != 0) || (restore > 0 && channels > uint64_t{length} * 8) ||
        !DescribesSoundData(stored, restore, aiff))
        return FailTask(status, VSM_E_PLUGIN_UNEXPECTED_FORMAT);
    const uint32_t passFrames = static_cast<uint32_t>(
        std::min<uint64_t>(kBlockFrames, (uint64_t{restore} + frameSize - 1) / frameSize));
    const size_t passBytes = static_cast<size_t>(passFrames) * frameSize;
    const size_t gatherBytes = passBytes == 0 ? 0 : (kWriteSize / passBytes + 1) * passBytes;
    std::optional<CBitBuffer> bits;
    std::vector<CChannelDecoder> decoders;
    std::vector<uint8_t> samples;
    // Every byte of a pass is decoded before it is written: no zero fill.
    std::unique_ptr<uint8_t[]> frames;
    try {
        // A short stream needs no more than itself (the buffer is zeroed).
        bits.emplace((std::min<uint64_t>(kReadSize, length) + kLongestBlockBytes) * 8);
        decoders = std::vector<CChannelDecoder>(channels);
        samples.assign(kBlockFrames * width, 0);
        frames = std::make_unique_for_overwrite<uint8_t[]>(gatherBytes);
    } catch (const std::bad_alloc&) {
        return FailTask(status, VSM_E_OUT_OF_MEMORY);
    }
    for (auto& decoder : decoders)
        decoder.Setup(kBlockFrames, bitsPerSample, &*bits);

    uint32_t channel = 0;
    uint64_t left = restore;
    uint64_t appended = 0;
    size_t gathered = 0; // bytes of whole passes in `frames`, not yet written
    const auto writeGathered = [&] {
        const bool written =
            gathered == 0 ||
            destination.Write(frames.get(), 1, static_cast<unsigned int>(gathered)) == gathered;
        gathered = 0;
        return written;
    };
    for (uint64_t position = 0; position < length && left > 0; position += kReadSize) {
        const unsigned int wanted =
            static_cast<unsigned int>(std::min<uint64_t>(kReadSize, length - position));
        // Only the stream's own bytes go in: zeros after it would decode as
        // silent blocks and hide a stream that ends too early.
        uint8_t* const space = bits->AppendSpace(wanted);
        if (!space)
            return FailTask(status, VSM_E_PLUGIN_UNEXPECTED_FORMAT); // no block is that long
        if (source.Read(space, 1, wanted) != wanted)
            return FailTask(status, VSM_E_PLUGIN_UNEXPECTED_FORMAT);
        bits->Appended(wanted);
        appended += wanted;
        while (left > 0) {
            // A whole pass decodes straight into its frames; the last, short
            // one goes through the channel buffer, whose tail must be zeros.
            uint8_t* const pass = frames.get() + gathered;
            if (left >= uint64_t{kBlockFrames} * frameSize) {
                if (!decoders[channel].DecodeBlockStrided(pass + channel * width,
                                                          static_cast<int32_t>(frameSize), aiff))
                    break;
                if (!decoders[channel].LastBlockFits())
                    return FailTask(status, VSM_E_PLUGIN_UNEXPECTED_FORMAT);
            } else {
                if (!decoders[channel].DecodeBlock(samples.data()))
                    break;
                // A partial frame is interleaved whole; only its sound bytes
                // are written.
                const uint32_t frameCount =
                    static_cast<uint32_t>((left + frameSize - 1) / frameSize);
                const uint32_t coded = CodedFrames(left, frameSize);
                if (!decoders[channel].LastBlockFits() ||
                    !AllZero(samples.data() + coded * width, (kBlockFrames - coded) * width))
                    return FailTask(status, VSM_E_PLUGIN_UNEXPECTED_FORMAT);
                Interleave(samples.data(), frameCount, channel, channels, width, aiff, pass);
            }
            if (++channel < channels)
                continue;
            channel = 0;
            const uint64_t n = std::min<uint64_t>(left, uint64_t{kBlockFrames} * frameSize);
            gathered += static_cast<size_t>(n);
            left -= n;
            if ((left == 0 || gathered == gatherBytes) && !writeGathered())
                return FailTask(status, VSM_E_PLUGIN_WRITE_OUTPUT);
        }
        if (task.IsCancelled()) {
            *status = RNDR_STATUS_CANCELLED;
            return VSM_OK;
        }
        pacer.Update(static_cast<double>(position), static_cast<double>(length));
    }
    // The encoder's flush pads the last byte with zero bits; a stream that
    // ends before the sound data does, or goes on beyond that into anything
    // but the record of the source's end, is not the one that was coded.
    if (left > 0 || !bits->RestOfByteIsZero())
        return FailTask(status, VSM_E_PLUGIN_UNEXPECTED_FORMAT);
    const uint64_t streamBytes = appended - bits->UnreadBits() / 8;
    std::optional<SourceEnding> ending;
    if (const uint64_t rest = length - streamBytes; rest != 0) {
        if (rest != kSourceEndingSize ||
            !source.SeekTo(streamStart + static_cast<int64_t>(streamBytes)) ||
            !(ending = ReadSourceEnding(source, aiff)))
            return FailTask(status, VSM_E_PLUGIN_UNEXPECTED_FORMAT);
    }

    bool writeFailed = false;
    int64_t afterStream = streamStart + length + (length & 1);
    afterStream = std::min(afterStream, source.GetSize64());
    source.SeekTo(afterStream);
    const bool oddSound = destination.GetPosition64() & 1;
    const bool moreFollows = afterStream < source.GetSize64();
    // Odd-sized sound data gets its pad byte before whatever follows, and at
    // the end of the file only where the source had one there.
    if (oddSound && (moreFollows || (ending && ending->padEndsFile))) {
        const uint8_t pad = ending ? ending->pad : 0;
        if (destination.Write(&pad, 1, 1) != 1)
            writeFailed = true;
    }
    // A cut file, or a restored file that no 32-bit size could describe, is
    // not one that was compressed.
    const int64_t formSize = copier.CopyTrailingChunks();
    if (copier.ReadFailed() || formSize > kMaxFormSize ||
        (ending && !IsRecordOfASource(*ending, oddSound, moreFollows, formSize)))
        return FailTask(status, VSM_E_PLUGIN_UNEXPECTED_FORMAT);
    if (!PatchFormSize(destination, ending ? ending->formSize : formSize, aiff))
        writeFailed = true;
    if (writeFailed || copier.WriteFailed())
        return FailTask(status, VSM_E_PLUGIN_WRITE_OUTPUT);
    *status = RNDR_STATUS_DONE;
    return VSM_OK;
}

} // namespace vsm::codec

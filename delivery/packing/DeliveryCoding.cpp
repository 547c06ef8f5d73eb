// The data coders of a delivery object: zlib in chunks, and the lossless coder
// for PCM audio, each giving up when coding does not pay.
#include "delivery/packing/DeliveryObject.h"

#include "codec/AudioFileReader.h"
#include "codec/CompressDriver.h"
#include "codec/DecompressDriver.h"
#include "codec/RestorableSource.h"
#include "codec/SourceFile.h"
#include "codec/TaskWords.h"
#include "delivery/packing/IDeliveryProgress.h"
#include "delivery/packing/MeteredStore.h"
#include "foundation/LogScope.h"
#include "foundation/PersistentFile.h"
#include "foundation/PersistentMemoryBuffer.h"
#include "foundation/TempFolder.h"

#include <chrono>
#include <limits>
#include <sys/stat.h>
#include <zlib.h>

namespace {

// Each coded chunk is this tag, the coded length and then that many bytes. The 8 in the size sums
// below is the tag and the length, 4 bytes each.
constexpr uint32_t kZlibTag = 0x5A4C4942; // "ZLIB"
// Inputs at or below this size are never checked for bloat.
constexpr uint64_t kZlibBloatCheckAfter = 32768;
constexpr uint64_t kAudioBloatCheckAfter = 2097152;
// Speeds are measured only on chunks larger than this.
constexpr uint32_t kSpeedSampleMinimum = 2048;
constexpr uint16_t kWaveFormatExtensible = 0xFFFE;
constexpr uint16_t kMaxChannels = 64;

int64_t NowMilliseconds() {
    // A steady clock, so that setting the system time during a chunk cannot distort the measured
    // span.
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Clock milliseconds per 1048.576 bytes saved; nothing for no saving.
void SubmitSpeed(bool quib, int64_t milliseconds, int64_t saved) {
    // The test on saved also keeps the division below from dividing by zero. 100 ms that save
    // 1,048,576 bytes give a weight of 0.1; a lower weight means faster saving.
    IDeliveryProgress* progress = IDeliveryProgress::GetInstance();
    if (!progress || saved <= 0)
        return;
    const float weight = static_cast<float>(static_cast<double>(milliseconds) /
                                            static_cast<double>(saved) * 1048.576);
    if (quib)
        progress->SubmitQuibWeight(weight);
    else
        progress->SubmitZlibWeight(weight);
}

// PCM the coder takes: integer samples of 16 or 24 bits in 1 to 64 channels.
bool IsDeliverablePcm(const vsm::codec::AudioFileFormat& format) {
    const bool pcm =
        format.formatTag == 1 || (format.formatTag == kWaveFormatExtensible && format.pcmSubFormat);
    return pcm && (format.bitsPerSample == 16 || format.bitsPerSample == 24) &&
           format.channels >= 1 && format.channels <= kMaxChannels;
}

// The size of a store, also past 2 GiB when it is a file (the store's own
// size stops there); -1 when it cannot be known.
int64_t StoreSize(CPersistentStore& store) {
    auto* file = dynamic_cast<CPersistentFile*>(&store);
    if (!file)
        return store.GetSize();
    struct stat info {};
    // stat sees only what has left the program's buffer, so the file is flushed first; without
    // that, a store just written would look too short.
    if (!file->Flush() || ::stat(file->GetFilename().c_str(), &info) != 0)
        return -1;
    return info.st_size;
}

} // namespace

// A coder set in m_coder is preferred. Otherwise the object makes its own on first use and keeps
// it, so an object that never touches zlib never pays for one.
vsm::delivery::ZlibChunkCoder& CDeliveryObject::ChunkCoder() {
    if (m_coder)
        return *m_coder;
    if (!m_ownCoder)
        m_ownCoder = std::make_unique<vsm::delivery::ZlibChunkCoder>();
    return *m_ownCoder;
}

// Throws away what a failed encoding wrote, so that the next one starts on an empty store. A
// temporary file is made again under its old name, which is why m_tempDataPath stays as it is; an
// object without one gets a new memory buffer.
int32_t CDeliveryObject::EmptyDataStore() {
    if (!m_tempDataPath.empty()) {
        // The store lets go of its file before the file is removed and made anew.
        m_dataStore.reset();
        ::unlink(m_tempDataPath.c_str());
        const size_t slash = m_tempDataPath.find_last_of('/');
        m_dataStore.reset(CreateTempFolderFile(m_tempDataPath.substr(slash + 1)));
        if (!m_dataStore)
            return VSM_E_UNKNOWN;
    } else {
        m_dataStore = std::make_unique<CPersistentMemoryBuffer>(8192);
    }
    m_storedSize = 0;
    return VSM_OK;
}

// Turns a failure code into what PackData does next: with endsPacking true the whole object fails,
// with false the next encoding is tried. Audio that bloats thus goes on to zlib, and zlib that
// bloats leaves the file to be stored as it is. The zlib flag chooses the wording of the warning.
CDeliveryObject::CodingResult CDeliveryObject::AbandonEncoding(int32_t code, bool zlib) {
    // Cancelling leaves the store as it is; SetFile removes the unfinished "~" file when the code
    // reaches it.
    if (code == DELIVERY_CANCELLED) {
        VSM_LOG(LOG_LEVEL_VERBOSE,
                "Exception:  Aborting compression of " << m_path << " because user cancellation.");
        return {code, true};
    }
    std::string reason;
    if (code == VSM_E_OUT_OF_MEMORY)
        reason = "out of memory.";
    else if (code == VSM_E_FILE_NOT_FOUND)
        reason = m_path +
                 (zlib ? " could not be read.  It is probably an alias." : " could not be read.");
    else if (code == DELIVERY_BLOAT)
        reason = "bloat tolerance exceeded.";
    else
        reason =
            (zlib ? "ZLIB failed.  Error = " : "coding failed.  Error = ") + std::to_string(code);
    VSM_LOG(LOG_LEVEL_WARNING,
            "Exception:  Aborting compression of " << m_path << " because " << reason);
    if (m_reused) {
        // A reused file is not ours to empty: the next encoding decides.
        return {code, false};
    }
    // Without a data store the object cannot be packed at all.
    if (EmptyDataStore() != VSM_OK)
        return {VSM_E_UNKNOWN, true};
    if (zlib)
        m_zlibSaving = 0;
    return {code, false};
}

CDeliveryObject::CodingResult CDeliveryObject::CompressData(CPersistentFile* source) {
    CLogScope scope(LOG_SOURCE_UTIL, "CDeliveryObject::CompressData");
    if (m_reused) {
        // PackData asks for audio coding first and zlib second, also for a reused file. The coder
        // that did not make the file declines here without ending the packing, so that the right
        // one takes it.
        if (m_reusedEncoding != DELIVERY_ENCODING_ZLIB)
            return {VSM_E_NOT_SUPPORTED, false};
        VSM_LOG(LOG_LEVEL_VERBOSE, "File " << m_path << " has already been compressed!");
        // Nothing is coded, yet the progress is told the full saving in one step, as if the chunks
        // had been made now. The cast to 64 bits lets a file that grew in coding give a negative
        // amount.
        if (const int32_t reported =
                Report(static_cast<int64_t>(m_size) - m_storedSize, WORK_KIND_ZLIB);
            reported != VSM_OK)
            return {reported, true};
        m_zlibSaving += m_size - m_storedSize;
        return {};
    }
    if (const int32_t code = CompressDataChunks(source); code != VSM_OK)
        return AbandonEncoding(code, true);
    VSM_LOG(LOG_LEVEL_VERBOSE, "Compressed " << m_size << " into " << m_storedSize << " bytes");
    m_zlibSaving += m_size - m_storedSize;
    return {};
}

// Codes exactly the m_size bytes recorded by SetFileFrom, chunk by chunk. The result may be a
// delivery code, a zlib error number or whatever the progress callback returned to stop the work;
// AbandonEncoding sorts them out.
int32_t CDeliveryObject::CompressDataChunks(CPersistentFile* source) {
    if (!source)
        return VSM_E_FILE_NOT_FOUND;
    uint64_t remaining = m_size;
    uint64_t done = 0;
    // The bloat check is made once, at the first chunk that takes the input past
    // kZlibBloatCheckAfter. A file that passes there is coded to its end however the rest turns
    // out.
    bool armed = true;
    vsm::delivery::ZlibChunkCoder& coder = ChunkCoder();
    m_storedSize = 0;
    m_dataStore->SetPosition(0);
    while (remaining > 0) {
        const int64_t started = NowMilliseconds();
        const uint32_t wanted =
            static_cast<uint32_t>(std::min<uint64_t>(remaining, kZlibInputChunk));
        const uint32_t n = source->Read(coder.Input(), 1, wanted);
        // A short read is fine and makes a smaller chunk. No bytes at all, with some still due,
        // means the source has shrunk or cannot be read.
        if (n == 0)
            return VSM_E_FILE_NOT_FOUND;
        uint32_t length = 0;
        if (const int r = coder.Compress(n, &length); r != Z_OK)
            return static_cast<int32_t>(r);
        *m_dataStore << kZlibTag << length;
        // The tag and length were written without a check of their own; IsFailed covers them as
        // well as the data.
        if (m_dataStore->Write(coder.Output(), 1, length) != length || m_dataStore->IsFailed())
            return VSM_E_MEDIA_WRITE;
        m_storedSize += static_cast<uint32_t>(length) + 8;
        // 10,000 bytes coded into 4,000 add 4,008 to m_storedSize and report 5,992 saved. Data
        // that does not shrink reports a negative amount.
        const int64_t saved = static_cast<int64_t>(n) - static_cast<int64_t>(length) - 8;
        if (const int32_t reported = Report(saved, WORK_KIND_ZLIB); reported != VSM_OK)
            return reported;
        remaining -= n;
        done += n;
        if (armed && done > kZlibBloatCheckAfter) {
            armed = false;
            if (DeliveryBloatExceeded(m_storedSize, done)) {
                // Takes back the work reported so far, since this encoding is dropped. With 40,000
                // bytes read and 39,900 written, 100 has been reported and -100 goes out now. A
                // cancellation answered to this report takes precedence over the bloat.
                const int32_t reported =
                    Report(static_cast<int64_t>(m_storedSize) - static_cast<int64_t>(done),
                           WORK_KIND_ZLIB);
                return reported != VSM_OK ? reported : DELIVERY_BLOAT;
            }
        }
        if (n > kSpeedSampleMinimum)
            SubmitSpeed(false, NowMilliseconds() - started, saved);
    }
    return VSM_OK;
}

// Each refusal before coding starts returns VSM_E_NOT_SUPPORTED without ending the packing, and
// the store is still untouched, so zlib can follow directly. Once CompressAudioSound has run, a
// failure must go through AbandonEncoding, which empties the store.
CDeliveryObject::CodingResult CDeliveryObject::CompressAudio(CPersistentFile* source) {
    CLogScope scope(LOG_SOURCE_UTIL, "CDeliveryObject::CompressAudio");
    const int64_t started = NowMilliseconds();
    if (m_reused) {
        if (m_reusedEncoding != DELIVERY_ENCODING_QUIB)
            return {VSM_E_NOT_SUPPORTED, false};
        VSM_LOG(LOG_LEVEL_VERBOSE, "File " << m_path << " has already been compressed!");
        // The source is not parsed for a reused file, so the three values come from the label
        // beside it. DecompressAudioSound cannot restore the file without them.
        SetInt32Property(PROP_DELIVERY_AUDIO_TYPE, m_reusedAudio[0]);
        SetInt32Property(PROP_DELIVERY_CHANNELS, m_reusedAudio[1]);
        SetInt32Property(PROP_DELIVERY_BITS, m_reusedAudio[2]);
        if (const int32_t reported =
                Report(static_cast<int64_t>(m_size) - m_storedSize, WORK_KIND_LOSSLESS);
            reported != VSM_OK)
            return {reported, true};
        m_losslessSaving += m_size - m_storedSize;
        return {};
    }
    int32_t type = 0;
    // A source that could not be opened is declined here as well; CompressData then meets the same
    // null and reports the file as unreadable.
    if (!source || GetAudioFileType(*source, &type) != VSM_OK)
        return {VSM_E_NOT_SUPPORTED, false};
    // Finding the type has read from the file, and the format is parsed from its start.
    source->ResetPosition();
    vsm::codec::AudioFileFormat format;
    uint32_t soundSize = 0;
    int32_t read = VSM_E_NOT_SUPPORTED;
    if (type == AUDIO_FILE_WAVE)
        read = ReadWaveFormat(&format, &soundSize, source);
    else if (type == AUDIO_FILE_AIFF)
        read = ReadAiffFormat(&format, &soundSize, source);
    if (read != VSM_OK || !IsDeliverablePcm(format)) {
        VSM_LOG(LOG_LEVEL_VERBOSE,
                "Couldn't parse type " << type << " bps " << format.bitsPerSample);
        return {VSM_E_NOT_SUPPORTED, false};
    }
    // Audio the coder would refuse goes to the general compression untried.
    if (!vsm::codec::ComesBackWhole(*source, format, soundSize)) {
        VSM_LOG(LOG_LEVEL_VERBOSE,
                m_path << " would not come back byte for byte from the lossless coder");
        return {VSM_E_NOT_SUPPORTED, false};
    }
    if (const int32_t code = CompressAudioSound(*source, format, soundSize); code != VSM_OK)
        return AbandonEncoding(code, false);
    // Set only after success, so that a file that falls back to zlib carries no audio properties.
    SetInt32Property(PROP_DELIVERY_AUDIO_TYPE, type);
    SetInt32Property(PROP_DELIVERY_CHANNELS, format.channels);
    SetInt32Property(PROP_DELIVERY_BITS, format.bitsPerSample);
    m_losslessSaving += m_size - m_storedSize;
    VSM_LOG(LOG_LEVEL_VERBOSE, "Compressed " << m_size << " into " << m_storedSize << " bytes");
    SubmitSpeed(true, NowMilliseconds() - started,
                static_cast<int64_t>(m_size) - static_cast<int64_t>(m_storedSize));
    return {};
}

// Runs the lossless coder between two metered stores. Bytes read count +1 and bytes written -1, so
// the meter's total is the saving so far. The source must stand at the start of the sound on
// entry, because the bloat check measures from there.
int32_t CDeliveryObject::CompressAudioSound(CPersistentFile& source,
                                            const vsm::codec::AudioFileFormat& format,
                                            uint32_t soundSize) {
    m_dataStore->SetPosition(0);
    CWorkMeter meter(m_callback, m_progressId, WORK_KIND_LOSSLESS);
    CMeteredStore in(source, meter, 1, 0);
    CMeteredStore out(*m_dataStore, meter, 0, -1);
    const int64_t soundStart = source.GetPosition();
    bool armed = true;
    in.SetAfterRead([&]() -> int32_t {
        const int64_t position = source.GetPosition();
        // The check waits for 2 MiB of sound and happens once. With the sound starting at byte 44,
        // it falls on the first read that ends beyond position 2,097,196.
        if (!armed || position - soundStart <= static_cast<int64_t>(kAudioBloatCheckAfter))
            return VSM_OK;
        armed = false;
        const int64_t written = m_dataStore->GetPosition();
        if (!DeliveryBloatExceeded(static_cast<uint64_t>(written), static_cast<uint64_t>(position)))
            return VSM_OK;
        // Amounts the meter still holds go out first, so that the correction below cancels work
        // that has really been reported.
        if (const int32_t flushed = meter.Flush(); flushed != VSM_OK)
            return flushed;
        const int32_t reported = Report(written - position, WORK_KIND_LOSSLESS);
        return reported != VSM_OK ? reported : DELIVERY_BLOAT;
    });
    int32_t status = 0;
    const int32_t result =
        vsm::codec::CompressAudioFile(in, out, format, soundSize, vsm::codec::CodecTask{}, &status);
    // A stopped meter made the coder fail: the reason is the meter's.
    if (meter.Stopped() != VSM_OK)
        return meter.Stopped();
    if (result != VSM_OK || status != RNDR_STATUS_DONE)
        return result != VSM_OK ? result : VSM_E_UNKNOWN;
    // A size that cannot be known (-1) is treated like one that is too large: the coded data is
    // dropped and zlib gets its turn.
    const int64_t coded = StoreSize(*m_dataStore);
    if (coded < 0 || coded > int64_t{std::numeric_limits<uint32_t>::max()})
        return DELIVERY_BLOAT; // does not fit the format's 32-bit size
    m_storedSize = static_cast<uint32_t>(coded);
    // The coder reads some header bytes twice: the work adds up to the
    // saving exactly.
    if (const int32_t counted =
            meter.Count(static_cast<int64_t>(m_size) - m_storedSize - meter.Total(), 0);
        counted != VSM_OK)
        return counted;
    return meter.Flush();
}

int32_t CDeliveryObject::DecompressData(CPersistentStore& out) {
    CLogScope scope(LOG_SOURCE_UTIL, "CDeliveryObject::DecompressData");
    const int32_t code = DecompressDataChunks(out);
    // No line for a file that went well: a delivery of many small files
    // would write a log line, and a write, for each.
    if (code != VSM_OK)
        VSM_LOG(LOG_LEVEL_ERROR, "DecompressData err = " << code);
    return code;
}

// The reverse of CompressDataChunks: reads tagged chunks until m_size bytes are restored. Restore
// must have set m_size and m_extractSource before. Tag, length and restored size come from the
// delivery itself, so each is checked before it is used.
int32_t CDeliveryObject::DecompressDataChunks(CPersistentStore& out) {
    uint64_t remaining = m_size;
    vsm::delivery::ZlibChunkCoder& coder = ChunkCoder();
    CPersistentStore& source = *m_extractSource;
    source.SetPosition(0);
    while (remaining > 0) {
        const int64_t started = NowMilliseconds();
        uint32_t tag = 0, length = 0;
        source >> tag >> length;
        if (source.IsFailed()) {
            VSM_LOG(LOG_LEVEL_ERROR, "The chunks end " << remaining << " bytes early");
            return VSM_E_UNKNOWN;
        }
        if (tag != kZlibTag) {
            VSM_LOG(LOG_LEVEL_ERROR, "Invalid chunk type " << tag);
            return VSM_E_UNKNOWN;
        }
        // The length is tested before the read, which would otherwise run past the coder's output
        // buffer.
        if (length > kZlibOutputChunk) {
            VSM_LOG(LOG_LEVEL_ERROR, "Buffer overflow " << length << " vs " << kZlibOutputChunk);
            return VSM_E_UNKNOWN;
        }
        // The buffers keep their roles from compressing: Output holds the coded bytes, Input the
        // plain ones.
        if (!source.ReadExactly(coder.Output(), length)) {
            VSM_LOG(LOG_LEVEL_ERROR, "A chunk of " << length << " bytes is cut short");
            return VSM_E_UNKNOWN;
        }
        // A chunk may restore no more than the file still lacks.
        const uint32_t limit =
            static_cast<uint32_t>(std::min<uint64_t>(remaining, kZlibInputChunk));
        uint32_t n = 0;
        // A chunk that restores nothing counts as damage, since it would bring the loop no nearer
        // to its end.
        if (const int r = coder.Uncompress(length, limit, &n); r != Z_OK || n == 0) {
            VSM_LOG(LOG_LEVEL_ERROR, "zlib::uncompress failed with " << r);
            return VSM_E_UNKNOWN;
        }
        // Restore tells a failed write from damaged data by asking the output store whether it
        // failed, so one code serves for both here.
        if (out.Write(coder.Input(), 1, n) != n) {
            VSM_LOG(LOG_LEVEL_ERROR, "Couldn't write to " << m_path);
            return VSM_E_UNKNOWN;
        }
        const int64_t saved = static_cast<int64_t>(n) - static_cast<int64_t>(length) - 8;
        if (const int32_t reported = Report(saved, WORK_KIND_ZLIB); reported != VSM_OK)
            return reported;
        remaining -= n;
        if (n > kSpeedSampleMinimum)
            SubmitSpeed(false, NowMilliseconds() - started, saved);
    }
    return VSM_OK;
}

int32_t CDeliveryObject::DecompressAudio(CPersistentStore& out) {
    CLogScope scope(LOG_SOURCE_UTIL, "CDeliveryObject::DecompressAudio");
    const int32_t code = DecompressAudioSound(out);
    // The Mac-only case is not an error of the data and has already been logged where it was
    // found.
    if (code != VSM_OK && code != VSM_E_MAC_ONLY_FILE)
        VSM_LOG(LOG_LEVEL_ERROR, "DecompressAudio err = " << code);
    return code;
}

int32_t CDeliveryObject::DecompressAudioSound(CPersistentStore& out) {
    const int64_t started = NowMilliseconds();
    int32_t type = 0, bits = 0, channels = 0;
    if (GetInt32Property(PROP_DELIVERY_AUDIO_TYPE, &type) != VSM_OK) {
        VSM_LOG(LOG_LEVEL_ERROR, "Coded audio without its file type");
        return VSM_E_UNKNOWN;
    }
    // Restore leaves such files out before it opens their data; the test here keeps the coder from
    // being run on one by another way.
    if (type == AUDIO_FILE_SDII) {
        VSM_LOG(LOG_LEVEL_ERROR, "Attempt to decompress SDII failed");
        return VSM_E_MAC_ONLY_FILE;
    }
    // The ranges matter for the casts to 16 bits below as well: 65,538 channels would otherwise
    // pass to the coder as 2.
    if ((type != AUDIO_FILE_WAVE && type != AUDIO_FILE_AIFF) ||
        GetInt32Property(PROP_DELIVERY_BITS, &bits) != VSM_OK ||
        GetInt32Property(PROP_DELIVERY_CHANNELS, &channels) != VSM_OK ||
        (bits != 16 && bits != 24) || channels < 1 || channels > kMaxChannels) {
        VSM_LOG(LOG_LEVEL_ERROR, "Coded audio of type " << type << ", " << channels << " channels, "
                                                        << bits << " bits cannot be restored");
        return VSM_E_UNKNOWN;
    }
    m_extractSource->SetPosition(0);
    CWorkMeter meter(m_callback, m_progressId, WORK_KIND_LOSSLESS);
    // The signs are the reverse of compressing: 600 coded bytes read and 1,000 restored ones
    // written total 400, the same saving the sender counted.
    CMeteredStore in(*m_extractSource, meter, -1, 0);
    CMeteredStore restored(out, meter, 0, 1);
    // Damaged data cannot fill the disk: the restored file may not grow beyond the size the
    // delivery states.
    restored.SetWriteLimit(m_size);
    int32_t status = 0;
    const int32_t result = vsm::codec::DecompressAudioFile(
        in, restored, static_cast<uint16_t>(channels), static_cast<uint16_t>(bits),
        vsm::codec::CodecTask{}, &status);
    // A stopped meter made the coder fail: the reason is the meter's.
    if (meter.Stopped() != VSM_OK)
        return meter.Stopped();
    if (result != VSM_OK || status != RNDR_STATUS_DONE) {
        VSM_LOG(LOG_LEVEL_ERROR, "The coded audio is damaged (" << result << ")");
        return VSM_E_UNKNOWN;
    }
    // The write limit stops a file that is too long; this finds one that is too short. An unknown
    // size (-1) never matches and fails too.
    if (StoreSize(out) != static_cast<int64_t>(m_size)) {
        VSM_LOG(LOG_LEVEL_ERROR, "Decompressed " << m_storedSize << " to " << StoreSize(out)
                                                 << " bytes.  Original size = " << m_size);
        return VSM_E_UNKNOWN;
    }
    if (const int32_t counted =
            meter.Count(static_cast<int64_t>(m_size) - m_storedSize - meter.Total(), 0);
        counted != VSM_OK)
        return counted;
    // A cancellation can still arrive with this last report. Returning it keeps Restore from
    // giving the restored file its final name.
    if (const int32_t flushed = meter.Flush(); flushed != VSM_OK)
        return flushed;
    VSM_LOG(LOG_LEVEL_VERBOSE, "Decompressed " << m_storedSize << " to " << StoreSize(out)
                                               << " bytes.  Original size = " << m_size);
    SubmitSpeed(true, NowMilliseconds() - started,
                static_cast<int64_t>(m_size) - static_cast<int64_t>(m_storedSize));
    return VSM_OK;
}

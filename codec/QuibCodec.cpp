// The exports of libQuibCodec.so. Every export catches what it calls: nothing
// may unwind into the host through a C function.
#include "codec/QuibCodec.h"

#include "codec/AudioFileReader.h"
#include "codec/CompressDriver.h"
#include "codec/DecompressDriver.h"
#include "codec/LazyMessageBox.h"
#include "codec/ReplacementFile.h"
#include "codec/RestorableSource.h"
#include "codec/SourceFile.h"
#include "foundation/BigEndian.h"
#include "foundation/DataKinds.h"
#include "foundation/ErrorCodes.h"
#include "foundation/LogScope.h"
#include "foundation/PersistentFile.h"

#include <atomic>
#include <memory>
#include <new>

using namespace vsm::codec;

namespace {

// Atomic because a host may set a callback on one thread while a task starts on another.
std::atomic<RndrProgressCallback> s_compressCallback{nullptr};
std::atomic<RndrProgressCallback> s_decompressCallback{nullptr};

// The file type is the last field: four bytes from byte 68 end at 72.
constexpr uint32_t kParameterBlockSize = 72;
constexpr const char* kNoSettingsText =
    "Lossless audio compression produces bit-accurate, identical copies \nof the original media, "
    "with no loss in fidelity.  Settings cannot be \nmodified because data reduction is "
    "determined by the complexity \nof the source audio rather than user preference.";

// The blocks this plug-in hands out, owned until they are.
struct ParametersRelease {
    // The block comes from NewRenderParameters, so it must go back through its counterpart, not
    // through delete.
    void operator()(RenderParameters* block) const { DeleteRenderParameters(block); }
};
struct FormatRelease {
    void operator()(CVsmMediaFormat* format) const { CVsmMediaFormat::Delete(format); }
};
using ParametersOwner = std::unique_ptr<RenderParameters, ParametersRelease>;
// One deleter serves the audio format and its base class, since both are freed through
// CVsmMediaFormat::Delete.
template <typename Format> using FormatOwner = std::unique_ptr<Format, FormatRelease>;

// The format handed out: channel count and bits per sample in network order,
// the rest in host order.
FormatOwner<CVsmAudioFormat> MakeOutputFormat(const AudioFileFormat& format) {
    FormatOwner<CVsmAudioFormat> out(CVsmAudioFormat::New(CVsmAudioFormat::kSize));
    if (!out)
        return nullptr;
    out->SetChannels(vsm::be::ToNetwork16(format.channels));
    out->SetSampleRate(format.sampleRate);
    out->SetBitsPerSample(vsm::be::ToNetwork16(format.bitsPerSample));
    out->SetReserved(0);
    out->SetBytesPerSecond(format.bytesPerSecond);
    out->SetBlockAlign(format.blockAlign);
    return out;
}

// Passes the reader's code on unchanged. Any type other than WAVE and AIFF reaches the SD2 reader,
// which works from the path and leaves the open file unused.
int32_t ReadFormat(int32_t fileType, const std::string& path, CPersistentStore& file,
                   AudioFileFormat* format, uint32_t* soundSize) {
    switch (fileType) {
    case AUDIO_FILE_WAVE:
        return ReadWaveFormat(format, soundSize, &file);
    case AUDIO_FILE_AIFF:
        return ReadAiffFormat(format, soundSize, &file);
    default:
        return ReadSd2Format(format, soundSize, path);
    }
}

// The file type at byte 68 of the parameter block (network order); 0 when the
// block is missing or too short.
int32_t FileTypeOf(const RenderParameters* params) {
    // The length must be tested before the read: a shorter block would be read past its end.
    if (!params || params->length < kParameterBlockSize)
        return 0;
    return static_cast<int32_t>(vsm::be::Get32(params->GetParameters()));
}

// Tests the kind only and says nothing of the length, so a caller that casts to CVsmAudioFormat
// must check that itself.
bool IsAudio(const CVsmMediaFormat* format) {
    return format && format->GetDataKind() == DATAKIND_VESMAR_AUDIO;
}

// Returns the code it was given so that a caller can set the status and leave in one statement. A
// null status is accepted because the exports call this before they know they have one.
int32_t Failed(int32_t* status, int32_t code) {
    if (status)
        *status = RNDR_STATUS_FAILED;
    return code;
}

// A path that was cut could name some other file, so it is dropped and treated like a missing
// locator.
std::string PathOf(const DataLocator* locator) {
    return locator && !locator->path.IsCut() ? std::string(locator->path.GetPath()) : std::string();
}

// Hands the finished output over: the output format first, so that nothing
// can fail once the destination has been replaced.
template <typename Format>
int32_t Finish(StRndrTaskRecord* task, ReplacementFile& output, FormatOwner<Format> format,
               int32_t* status) {
    if (!format)
        return Failed(status, VSM_E_OUT_OF_MEMORY);
    // When the commit fails the format is still owned here and is freed on return; the task
    // receives it only after the destination has been replaced. On success *status keeps the value
    // the driver gave it.
    if (const int32_t committed = output.Commit(); committed != VSM_OK)
        return Failed(status, committed);
    task->outputFormat = format.release();
    return VSM_OK;
}

// The checks run from the cheapest to the most costly, and the output is opened last, so a task
// refused for its format or source does not touch the destination.
int32_t Compress(StRndrTaskRecord* task, int32_t* control, int32_t* status) {
    const int32_t fileType = FileTypeOf(task->params);
    if (!IsAudio(task->inputFormat))
        return Failed(status, VSM_E_PLUGIN_UNSUPPORTED_TYPE);

    const std::string sourcePath = PathOf(task->source);
    const std::unique_ptr<CPersistentFile> source = OpenRegularFile(sourcePath);
    AudioFileFormat format;
    uint32_t soundSize = 0;
    // Unlike the selection's answer, a source the coder cannot take is an
    // invalid file here, whether unreadable or of samples it cannot code.
    if (!source || ReadFormat(fileType, sourcePath, *source, &format, &soundSize) != VSM_OK ||
        !IsCodablePcm(format))
        return Failed(status, VSM_E_PLUGIN_INVALID_FILE);

    ReplacementFile output;
    if (const int32_t opened = output.Open(PathOf(task->destination)); opened != VSM_OK)
        return Failed(status, opened);
    // The callback is loaded once, so one run reports to the same function throughout even if the
    // host changes it meanwhile.
    const CodecTask run{control, s_compressCallback.load()};
    const int32_t result =
        CompressAudioFile(*source, output.Store(), format, soundSize, run, status);
    // A cancelled run also returns VSM_OK, so the code alone does not tell that the output is
    // complete. Leaving here skips the commit, and the destination keeps what it had.
    if (result != VSM_OK || *status != RNDR_STATUS_DONE)
        return result;
    return Finish(task, output, MakeOutputFormat(format), status);
}

int32_t Decompress(StRndrTaskRecord* task, int32_t* control, int32_t* status) {
    // Refused before the source or the destination is opened.
    if (FileTypeOf(task->params) == AUDIO_FILE_SDII)
        return Failed(status, VSM_E_MAC_ONLY_FILE);
    // The length is tested before the cast below, because the getters would otherwise read past
    // the end of a format shorter than kSize.
    if (!IsAudio(task->inputFormat) || task->inputFormat->GetLength() < CVsmAudioFormat::kSize)
        return Failed(status, VSM_E_PLUGIN_UNSUPPORTED_TYPE);
    const auto* input = static_cast<const CVsmAudioFormat*>(task->inputFormat);
    // What the restored format chunk must say; a host may leave the rate, the
    // byte rate and the block align 0, and then they are not compared.
    AudioFileFormat expected;
    // These two fields are in network order, as MakeOutputFormat writes them: two channels are the
    // bytes 00 02, which a little-endian host would read as 512 without the conversion. The other
    // three are in host order and are taken as they are.
    expected.channels = vsm::be::FromNetwork16(input->GetChannels());
    expected.bitsPerSample = vsm::be::FromNetwork16(input->GetBitsPerSample());
    expected.sampleRate = input->GetSampleRate();
    expected.bytesPerSecond = input->GetBytesPerSecond();
    expected.blockAlign = input->GetBlockAlign();

    const std::unique_ptr<CPersistentFile> source = OpenRegularFile(PathOf(task->source));
    if (!source)
        return Failed(status, VSM_E_PLUGIN_INVALID_FILE);
    ReplacementFile output;
    if (const int32_t opened = output.Open(PathOf(task->destination)); opened != VSM_OK)
        return Failed(status, opened);
    // Kept in a local because it is used twice: by the driver during the passes and for the
    // closing report below.
    const RndrProgressCallback callback = s_decompressCallback.load();
    const CodecTask run{control, callback};
    const int32_t result = DecompressAudioFile(*source, output.Store(), expected, run, status);
    if (result != VSM_OK || *status != RNDR_STATUS_DONE)
        return result;
    // The restored file has the format the host described, so a copy of the input format is handed
    // out. A null copy makes Finish fail before it commits.
    const int32_t finished =
        Finish(task, output, FormatOwner<CVsmMediaFormat>(CVsmMediaFormat::Copy(input)), status);
    // Sent only after the output has replaced the destination; a run that failed or was cancelled
    // does not get here.
    if (finished == VSM_OK && callback)
        callback(100);
    return finished;
}

} // namespace

extern "C" {

// Must agree with the number of entries GetSupportedDataKinds writes. A null pointer is ignored
// and still gives VSM_OK.
int32_t GetNumberOfSupportedDataKinds(int32_t* count) {
    if (count)
        *count = 1;
    return VSM_OK;
}

int32_t GetSupportedDataKinds(RndrDataKindList* list) {
    // On entry the count is the room in the caller's array, on return the number of entries
    // written: a list with room for 5 comes back with count 1.
    if (!list || !list->kinds || list->count < 1)
        return VSM_E_UNKNOWN;
    list->count = 1;
    list->kinds[0] = DATAKIND_VESMAR_AUDIO;
    return VSM_OK;
}

int32_t GetNumberOfSupportedRendClasses(int32_t* count) {
    if (count)
        *count = 1;
    return VSM_OK;
}

int32_t GetSupportedRendClasses(RndrRendClassList* list) {
    // The same contract as for the data kinds: room for at least one entry on entry, the number
    // written on return.
    if (!list || !list->classes || list->count < 1)
        return VSM_E_UNKNOWN;
    list->count = 1;
    list->classes[0] = ASSET_STANDARD_REND_CLASS;
    return VSM_OK;
}

int32_t GetPlugInId(CId* id) {
    if (id)
        *id = QUIB_CODEC_PLUGIN_ID;
    return VSM_OK;
}

int32_t SelectRenderParameters(RenderParameters** out, StRndrSelectRequest request) {
    try {
        // Both results are cleared before anything can fail, so a caller never finds a stale
        // pointer after an error. The format is optional, the parameter block is not.
        if (out)
            *out = nullptr;
        if (request.formatOut)
            *request.formatOut = nullptr;
        if (!out)
            return VSM_E_UNKNOWN;

        const std::string path = PathOf(&request.source);
        int32_t fileType = 0;
        const int32_t typeResult = GetAudioFileType(path, &fileType);
        if (typeResult != VSM_OK)
            return typeResult;
        // Tested after the file type, so a file whose type cannot be determined reports its own
        // code even when the class is unsupported too.
        if (request.renderClass != ASSET_STANDARD_REND_CLASS)
            return VSM_E_RENDERING_TYPE_UNSUPPORTED;

        AudioFileFormat format;
        uint32_t soundSize = 0;
        {
            // The inner block closes the source before the results are built.
            const std::unique_ptr<CPersistentFile> file = OpenRegularFile(path);
            if (!file)
                return VSM_E_PLUGIN_INVALID_FILE;
            // What the compress task would refuse is refused here already.
            if (ReadFormat(fileType, path, *file, &format, &soundSize) != VSM_OK)
                return VSM_E_PLUGIN_UNSUPPORTED_TYPE;
            // The refusal is null for a source that can be compressed. Otherwise it is the reason
            // in words, which goes to the log because the caller receives only a code.
            if (const char* refusal = CheckSource(*file, format, soundSize).refusal) {
                CLogScope scope(LOG_SOURCE_RNDR, "SelectRenderParameters");
                VSM_LOG(LOG_LEVEL_WARNING, "\"" << path << "\" cannot be compressed: " << refusal);
                return VSM_E_PLUGIN_UNSUPPORTED_TYPE;
            }
        }

        ParametersOwner block(NewRenderParameters(kParameterBlockSize));
        if (!block)
            return VSM_E_OUT_OF_MEMORY;
        block->kind = QUIB_CODEC_PLUGIN_ID;
        block->value = 1;
        // Stored big-endian, so type 1 would be the bytes 00 00 00 01; FileTypeOf reads it back
        // the same way when a task runs.
        vsm::be::Put32(block->GetParameters(), static_cast<uint32_t>(fileType));

        if (request.formatOut) {
            // Neither result is released until both exist. If this allocation fails, the block is
            // freed by its owner and both of the caller's pointers stay null.
            FormatOwner<CVsmAudioFormat> audio = MakeOutputFormat(format);
            if (!audio)
                return VSM_E_OUT_OF_MEMORY;
            *request.formatOut = audio.release();
        }
        *out = block.release();
        return VSM_OK;
    } catch (const std::bad_alloc&) {
        return VSM_E_OUT_OF_MEMORY;
    } catch (...) {
        return VSM_E_UNKNOWN;
    }
}

int32_t SetDefaultRenderParameters(RendClassType, const std::string*) {
    try {
        // The box is only information, so whether it was shown is ignored and an exception is
        // dropped.
        ShowMessageBoxWhereQtRuns(kNoSettingsText);
    } catch (...) {
    }
    return VSM_OK;
}

int32_t GetDescriptor(PlugInDescriptor* out) {
    if (!out)
        return VSM_E_UNKNOWN;
    // Any exception is reported as lack of memory. Fields assigned before it keep their new
    // values, so after a failure the descriptor may be partly filled.
    try {
        out->id = QUIB_CODEC_PLUGIN_ID;
        out->name = "QuibCodec";
        out->description = "Lossless compression for audio";
        out->version = "v1.0";
        return VSM_OK;
    } catch (...) {
        return VSM_E_OUT_OF_MEMORY;
    }
}

int32_t DoPreProcessing(StRndrTaskRecord* task, int32_t* control, int32_t* status) {
    if (!task || !status)
        return Failed(status, VSM_E_UNKNOWN);
    try {
        // An exception first unwinds Compress, which destroys the uncommitted output and closes
        // the source. The handlers then overwrite whatever status the driver had left with the
        // failed one.
        return Compress(task, control, status);
    } catch (const std::bad_alloc&) {
        return Failed(status, VSM_E_OUT_OF_MEMORY);
    } catch (...) {
        return Failed(status, VSM_E_UNKNOWN);
    }
}

int32_t DoRendering(StRndrTaskRecord* task, int32_t* control, int32_t* status) {
    // With only the task missing, the status is still set to failed; with the status missing, the
    // code is all the caller gets.
    if (!task || !status)
        return Failed(status, VSM_E_UNKNOWN);
    try {
        return Decompress(task, control, status);
    } catch (const std::bad_alloc&) {
        return Failed(status, VSM_E_OUT_OF_MEMORY);
    } catch (...) {
        return Failed(status, VSM_E_UNKNOWN);
    }
}

int32_t SetUpdateProgressCompressCallback(RndrProgressCallback callback) {
    // Takes effect for tasks that load it afterwards; a compression already running keeps the
    // callback it started with.
    s_compressCallback.store(callback);
    return VSM_OK;
}

int32_t SetUpdateProgressDecompressCallback(RndrProgressCallback callback) {
    // Separate from the compress callback, so setting one leaves the other as it was.
    s_decompressCallback.store(callback);
    return VSM_OK;
}

} // extern "C"

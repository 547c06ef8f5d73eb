// The exports of libQuibCodec.so. Every export catches what it calls: nothing
// may unwind into the host through a C function.
#include "codec/QuibCodec.h"

#include "codec/AudioFileReader.h"
#include "codec/CompressDriver.h"
#include "codec/DecompressDriver.h"
#include "foundation/DataKinds.h"
#include "foundation/ErrorCodes.h"
#include "foundation/PersistentFile.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>

#include <atomic>
#include <new>

namespace {

std::atomic<RndrProgressCallback> s_compressCallback{nullptr};
std::atomic<RndrProgressCallback> s_decompressCallback{nullptr};

constexpr uint32_t kParameterBlockSize = 72;
constexpr const char* kNoSettingsText =
    "Lossless audio compression produces bit-accurate, identical copies \nof the original media, "
    "with no loss in fidelity.  Settings cannot be \nmodified because data reduction is "
    "determined by the complexity \nof the source audio rather than user preference.";

uint16_t ToNetwork16(uint16_t value) {
    return __builtin_bswap16(value);
}
uint16_t FromNetwork16(uint16_t value) {
    return __builtin_bswap16(value);
}

// The format handed out: channel count and bits per sample in network order,
// the rest in host order.
CVsmAudioFormat* MakeOutputFormat(const AudioFileFormat& format) {
    CVsmAudioFormat* out = CVsmAudioFormat::New(CVsmAudioFormat::kSize);
    if (!out)
        return nullptr;
    out->SetChannels(ToNetwork16(format.channels));
    out->SetSampleRate(format.sampleRate);
    out->SetBitsPerSample(ToNetwork16(format.bitsPerSample));
    out->SetReserved(0);
    out->SetBytesPerSecond(format.bytesPerSecond);
    out->SetBlockAlign(format.blockAlign);
    return out;
}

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
    if (!params || params->length < kParameterBlockSize)
        return 0;
    const uint8_t* p = params->GetParameters();
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) << 24 |
                                static_cast<uint32_t>(p[1]) << 16 |
                                static_cast<uint32_t>(p[2]) << 8 | p[3]);
}

bool IsAudio(const CVsmMediaFormat* format) {
    return format && format->GetDataKind() == DATAKIND_VESMAR_AUDIO;
}

int32_t Failed(int32_t* status, int32_t code) {
    if (status)
        *status = RNDR_STATUS_FAILED;
    return code;
}

std::string PathOf(const DataLocator* locator) {
    return locator && !locator->path.IsCut() ? std::string(locator->path.GetPath()) : std::string();
}

int32_t Compress(StRndrTaskRecord* task, int32_t* control, int32_t* status) {
    const int32_t fileType = FileTypeOf(task->params);
    if (!IsAudio(task->inputFormat))
        return Failed(status, VSM_E_PLUGIN_UNSUPPORTED_TYPE);

    const std::string sourcePath = PathOf(task->source);
    CPersistentFile source(sourcePath, int32_t{0});
    AudioFileFormat format;
    uint32_t soundSize = 0;
    if (sourcePath.empty() || !source.IsOpen() ||
        ReadFormat(fileType, sourcePath, source, &format, &soundSize) != VSM_OK)
        return Failed(status, VSM_E_PLUGIN_INVALID_FILE);
    if (!IsCodablePcm(format))
        return Failed(status, VSM_E_PLUGIN_UNSUPPORTED_TYPE);

    const std::string destinationPath = PathOf(task->destination);
    if (destinationPath.empty())
        return Failed(status, VSM_E_PLUGIN_OPEN_OUTPUT);
    CPersistentFile destination(destinationPath, int32_t{2});
    if (!destination.IsOpen())
        return Failed(status, VSM_E_PLUGIN_OPEN_OUTPUT);

    CodecTask run{control, s_compressCallback.load()};
    const int32_t result = CompressAudioFile(source, destination, format, soundSize, run, status);
    if (!destination.Flush() && result == VSM_OK && *status == RNDR_STATUS_DONE)
        return Failed(status, VSM_E_PLUGIN_WRITE_OUTPUT);
    destination.Close();
    if (result != VSM_OK || *status != RNDR_STATUS_DONE)
        return result;

    CVsmAudioFormat* output = MakeOutputFormat(format);
    if (!output)
        return Failed(status, VSM_E_OUT_OF_MEMORY);
    task->outputFormat = output;
    return VSM_OK;
}

int32_t Decompress(StRndrTaskRecord* task, int32_t* control, int32_t* status) {
    if (FileTypeOf(task->params) == AUDIO_FILE_SDII)
        return Failed(status, VSM_E_MAC_ONLY_FILE);
    if (!IsAudio(task->inputFormat) || task->inputFormat->GetLength() < CVsmAudioFormat::kSize)
        return Failed(status, VSM_E_PLUGIN_UNSUPPORTED_TYPE);
    const auto* input = static_cast<const CVsmAudioFormat*>(task->inputFormat);
    const uint16_t channels = FromNetwork16(input->GetChannels());
    const uint16_t bitsPerSample = FromNetwork16(input->GetBitsPerSample());

    const std::string sourcePath = PathOf(task->source);
    CPersistentFile source(sourcePath, int32_t{0});
    if (sourcePath.empty() || !source.IsOpen())
        return Failed(status, VSM_E_PLUGIN_INVALID_FILE);
    const std::string destinationPath = PathOf(task->destination);
    if (destinationPath.empty())
        return Failed(status, VSM_E_PLUGIN_OPEN_OUTPUT);
    CPersistentFile destination(destinationPath, int32_t{2});
    if (!destination.IsOpen())
        return Failed(status, VSM_E_PLUGIN_OPEN_OUTPUT);

    const RndrProgressCallback callback = s_decompressCallback.load();
    CodecTask run{control, callback};
    const int32_t result =
        DecompressAudioFile(source, destination, channels, bitsPerSample, run, status);
    if (!destination.Flush() && result == VSM_OK && *status == RNDR_STATUS_DONE)
        return Failed(status, VSM_E_PLUGIN_WRITE_OUTPUT);
    destination.Close();
    if (result != VSM_OK || *status != RNDR_STATUS_DONE)
        return result;
    if (callback)
        callback(100);

    CVsmMediaFormat* output = CVsmMediaFormat::Copy(task->inputFormat);
    if (!output)
        return Failed(status, VSM_E_OUT_OF_MEMORY);
    task->outputFormat = output;
    return VSM_OK;
}

} // namespace

extern "C" {

int32_t GetNumberOfSupportedDataKinds(int32_t* count) {
    if (count)
        *count = 1;
    return VSM_OK;
}

int32_t GetSupportedDataKinds(RndrDataKindList* list) {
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
        if (request.renderClass != ASSET_STANDARD_REND_CLASS)
            return VSM_E_RENDERING_TYPE_UNSUPPORTED;

        AudioFileFormat format;
        uint32_t soundSize = 0;
        {
            CPersistentFile file(path, int32_t{0});
            if (!file.IsOpen())
                return VSM_E_PLUGIN_INVALID_FILE;
            if (ReadFormat(fileType, path, file, &format, &soundSize) != VSM_OK ||
                !IsCodablePcm(format))
                return VSM_E_PLUGIN_UNSUPPORTED_TYPE;
        }

        RenderParameters* block = NewRenderParameters(kParameterBlockSize);
        if (!block)
            return VSM_E_OUT_OF_MEMORY;
        block->kind = QUIB_CODEC_PLUGIN_ID;
        block->value = 1;
        uint8_t* p = block->GetParameters();
        const uint32_t type = static_cast<uint32_t>(fileType);
        p[0] = static_cast<uint8_t>(type >> 24);
        p[1] = static_cast<uint8_t>(type >> 16);
        p[2] = static_cast<uint8_t>(type >> 8);
        p[3] = static_cast<uint8_t>(type);

        if (request.formatOut) {
            CVsmAudioFormat* audio = MakeOutputFormat(format);
            if (!audio) {
                DeleteRenderParameters(block);
                return VSM_E_OUT_OF_MEMORY;
            }
            *request.formatOut = audio;
        }
        *out = block;
        return VSM_OK;
    } catch (const std::bad_alloc&) {
        return VSM_E_OUT_OF_MEMORY;
    } catch (...) {
        return VSM_E_UNKNOWN;
    }
}

int32_t SetDefaultRenderParameters(RendClassType, const std::string*) {
    try {
        // Widgets only exist in a widgets application, and only on its thread.
        auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
        if (app && QThread::currentThread() == app->thread())
            QMessageBox::information(nullptr, QApplication::applicationDisplayName(),
                                     QString::fromUtf8(kNoSettingsText), QMessageBox::Ok);
    } catch (...) {
    }
    return VSM_OK;
}

int32_t GetDescriptor(PlugInDescriptor* out) {
    if (!out)
        return VSM_E_UNKNOWN;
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
        return Compress(task, control, status);
    } catch (const std::bad_alloc&) {
        return Failed(status, VSM_E_OUT_OF_MEMORY);
    } catch (...) {
        return Failed(status, VSM_E_UNKNOWN);
    }
}

int32_t DoRendering(StRndrTaskRecord* task, int32_t* control, int32_t* status) {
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
    s_compressCallback.store(callback);
    return VSM_OK;
}

int32_t SetUpdateProgressDecompressCallback(RndrProgressCallback callback) {
    s_decompressCallback.store(callback);
    return VSM_OK;
}

} // extern "C"

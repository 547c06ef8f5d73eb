// Loads a codec plug-in, binds its twelve exports by name and runs one compress
// or decompress task the way the rendering host does. Prints one line with the
// sizes and the time of the task; exits non-zero with the result's text when
// anything fails.
//
// A task is one short process, so the driver keeps its start-up small: stdio
// rather than the C++ streams, whose set-up of the locale's facets would cost
// more than a short file's task. What the process maps it keeps until its
// exit, which gives it all back in one step: the plug-in stays loaded and the
// heap is not trimmed when the task frees its buffers, since unmapping pages
// one range at a time costs far more here (each a flush of the address
// translations) than keeping them.
#include "codec/AudioFileReader.h"
#include "codec/RenderPlugIn.h"
#include "codec/SourceFile.h"
#include "foundation/BigEndian.h"
#include "foundation/DataKinds.h"
#include "foundation/ErrorTable.h"
#include "foundation/PersistentFile.h"

#include <dlfcn.h>
#include <malloc.h>
#include <sys/stat.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

int Fail(const std::string& what) {
    std::fprintf(stderr, "plugin-driver: %s\n", what.c_str());
    return 1;
}

int FailCode(const char* call, int32_t code) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08X", static_cast<uint32_t>(code));
    return Fail(std::string(call) + " failed: " + hex + " " + VsmErrorDescription(code));
}

uint64_t FileSize(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? static_cast<uint64_t>(info.st_size) : 0;
}

// What the host keeps of a compressed rendering, read back from the file
// itself (opened once): its container and the format chunk that compression
// left in place.
bool ReadStoredFormat(const std::string& path, int32_t& fileType,
                      vsm::codec::AudioFileFormat& format) {
    const std::unique_ptr<CPersistentFile> file = vsm::codec::OpenRegularFile(path);
    if (!file || GetAudioFileType(*file, &fileType) != 0)
        return false;
    file->ResetPosition();
    return vsm::codec::ReadContainerFormat(&format, file.get()) == 0;
}

int g_lastPercent = -1;
void OnProgress(int percent) {
    g_lastPercent = percent;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 5 ||
        (std::strcmp(argv[2], "compress") != 0 && std::strcmp(argv[2], "decompress") != 0)) {
        std::fputs("usage: plugin-driver PLUGIN.so compress|decompress IN OUT\n", stderr);
        return 2;
    }
    mallopt(M_TRIM_THRESHOLD, INT_MAX);
    const bool compress = std::strcmp(argv[2], "compress") == 0;
    const std::string input = argv[3], output = argv[4];
    // Replacing the input by its own output is almost always a slip.
    std::error_code ignored;
    if (std::filesystem::equivalent(input, output, ignored))
        return Fail("the output would overwrite the input: " + output);

    void* module = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!module)
        return Fail(std::string("cannot load the plug-in: ") + dlerror());
    void* table[12];
    for (int i = 0; i < 12; ++i) {
        table[i] = dlsym(module, kRndrPlugInExportNames[i]);
        if (!table[i])
            return Fail(std::string("the plug-in lacks the export ") + kRndrPlugInExportNames[i]);
    }
    StRndrPlugInEntryPoints entry;
    static_assert(sizeof entry == sizeof table);
    std::memcpy(&entry, table, sizeof entry);

    // Binding, as the host does it.
    CId plugInId(0, 0, 0, 0);
    int32_t kindCount = 0, classCount = 0;
    if (int32_t rc = entry.getNumberOfSupportedDataKinds(&kindCount); rc < 0)
        return FailCode("GetNumberOfSupportedDataKinds", rc);
    std::vector<CVesmarId> kinds(static_cast<size_t>(std::max(kindCount, 0)),
                                 CVesmarId(0, 0, 0, 0));
    RndrDataKindList kindList{kindCount, kinds.data()};
    if (int32_t rc = entry.getSupportedDataKinds(&kindList); rc < 0)
        return FailCode("GetSupportedDataKinds", rc);
    if (int32_t rc = entry.getNumberOfSupportedRendClasses(&classCount); rc < 0)
        return FailCode("GetNumberOfSupportedRendClasses", rc);
    std::vector<int32_t> classes(static_cast<size_t>(std::max(classCount, 0)));
    RndrRendClassList classList{classCount, classes.data()};
    if (int32_t rc = entry.getSupportedRendClasses(&classList); rc < 0)
        return FailCode("GetSupportedRendClasses", rc);
    if (int32_t rc = entry.getPlugInId(&plugInId); rc < 0)
        return FailCode("GetPlugInId", rc);
    bool audio = false;
    for (int32_t i = 0; i < kindList.count && i < kindCount; ++i)
        audio = audio || kinds[static_cast<size_t>(i)] == DATAKIND_VESMAR_AUDIO;
    if (!audio)
        return Fail("the plug-in does not code audio");

    entry.setUpdateProgressCompressCallback(OnProgress);
    entry.setUpdateProgressDecompressCallback(OnProgress);

    RenderParameters* params = nullptr;
    CVsmAudioFormat* format = nullptr;
    if (compress) {
        StRndrSelectRequest request{plugInId, &format, DataLocator(), 1, ASSET_STANDARD_REND_CLASS};
        request.source.path.SetPath(input.c_str());
        if (int32_t rc = entry.selectRenderParameters(&params, request); rc != 0)
            return FailCode("SelectRenderParameters", rc);
    } else {
        int32_t fileType = 0;
        vsm::codec::AudioFileFormat stored;
        if (!ReadStoredFormat(input, fileType, stored))
            return Fail("not a compressed WAVE or AIFF file: " + input);
        params = NewRenderParameters(72);
        format = CVsmAudioFormat::New(CVsmAudioFormat::kSize);
        if (!params || !format)
            return Fail("out of memory");
        params->kind = plugInId;
        params->value = 1;
        vsm::be::Put32(params->GetParameters(), static_cast<uint32_t>(fileType));
        format->SetChannels(vsm::be::ToNetwork16(stored.channels));
        format->SetSampleRate(stored.sampleRate);
        format->SetBitsPerSample(vsm::be::ToNetwork16(stored.bitsPerSample));
    }

    DataLocator source, destination;
    source.path.SetPath(input.c_str());
    destination.path.SetPath(output.c_str());
    StRndrTaskRecord task{params, format, nullptr, &source, &destination, nullptr, nullptr};
    int32_t control = 0, status = 0;
    const auto start = std::chrono::steady_clock::now();
    const int32_t rc = compress ? entry.doPreProcessing(&task, &control, &status)
                                : entry.doRendering(&task, &control, &status);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    DeleteRenderParameters(params);
    CVsmMediaFormat* inputFormat = format;
    CVsmMediaFormat::Delete(inputFormat);
    CVsmMediaFormat::Delete(task.outputFormat);
    if (rc != 0 || status != RNDR_STATUS_DONE)
        return FailCode(compress ? "DoPreProcessing" : "DoRendering", rc != 0 ? rc : status);

    const uint64_t in = FileSize(input), out = FileSize(output);
    const uint64_t pcm = compress ? in : out;
    std::printf("%s: in=%llu out=%llu ratio=%.4f ms=%.2f MB/s=%.1f\n", argv[2],
                static_cast<unsigned long long>(in), static_cast<unsigned long long>(out),
                compress ? static_cast<double>(out) / static_cast<double>(in)
                         : static_cast<double>(in) / static_cast<double>(out),
                ms, ms > 0 ? static_cast<double>(pcm) / 1e6 / (ms / 1000.0) : 0.0);
    return 0;
}

// Loads a codec plug-in, binds its twelve exports by name and runs one compress
// or decompress task the way the rendering host does. Prints one line with the
// sizes and the time of the task; exits non-zero with the result's text when
// anything fails.
#include "codec/AudioFileFormat.h"
#include "codec/RenderPlugIn.h"
#include "foundation/BigEndian.h"
#include "foundation/DataKinds.h"
#include "foundation/ErrorTable.h"
#include "foundation/LittleEndian.h"

#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

int Fail(const std::string& what) {
    std::cerr << "plugin-driver: " << what << "\n";
    return 1;
}

int FailCode(const char* call, int32_t code) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08X", static_cast<uint32_t>(code));
    return Fail(std::string(call) + " failed: " + hex + " " + VsmErrorDescription(code));
}

uint64_t FileSize(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    return in ? static_cast<uint64_t>(in.tellg()) : 0;
}

// What the host keeps of a compressed rendering, read back from the file
// itself: its container and the format chunk that compression left in place.
struct StoredFormat {
    int32_t fileType = 0;
    uint16_t channels = 0;
    uint16_t bits = 0;
    uint32_t rate = 0;
};

bool ReadStoredFormat(const std::string& path, StoredFormat& out) {
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> head(1 << 16);
    in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<size_t>(in.gcount()));
    if (head.size() < 12)
        return false;
    auto upper = [&](size_t at) {
        std::string id(reinterpret_cast<const char*>(&head[at]), 4);
        for (char& c : id)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return id;
    };
    const bool wave = upper(0) == "RIFF" && upper(8) == "WAVE";
    const bool aiff = upper(0) == "FORM" && upper(8) == "AIFF";
    if (!wave && !aiff)
        return false;
    out.fileType = wave ? AUDIO_FILE_WAVE : AUDIO_FILE_AIFF;
    for (size_t at = 12; at + 8 <= head.size();) {
        const unsigned char* p = &head[at + 4];
        const uint32_t size = wave ? vsm::le::Get32(p) : vsm::be::Get32(p);
        const unsigned char* d = &head[at + 8];
        if (wave && upper(at) == "FMT " && size >= 16 && at + 24 <= head.size()) {
            out.channels = vsm::le::Get16(d + 2);
            out.rate = vsm::le::Get32(d + 4);
            out.bits = vsm::le::Get16(d + 14);
            return true;
        }
        if (aiff && upper(at) == "COMM" && size >= 18 && at + 26 <= head.size()) {
            out.channels = vsm::be::Get16(d);
            out.bits = vsm::be::Get16(d + 6);
            return true;
        }
        at += 8 + static_cast<uint64_t>(size) + (size & 1);
    }
    return false;
}

int g_lastPercent = -1;
void OnProgress(int percent) {
    g_lastPercent = percent;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 5 ||
        (std::strcmp(argv[2], "compress") != 0 && std::strcmp(argv[2], "decompress") != 0)) {
        std::cerr << "usage: plugin-driver PLUGIN.so compress|decompress IN OUT\n";
        return 2;
    }
    const bool compress = std::strcmp(argv[2], "compress") == 0;
    const std::string input = argv[3], output = argv[4];
    // The task truncates its output before it reads its input.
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
        StoredFormat stored;
        if (!ReadStoredFormat(input, stored))
            return Fail("not a compressed WAVE or AIFF file: " + input);
        params = NewRenderParameters(72);
        format = CVsmAudioFormat::New(CVsmAudioFormat::kSize);
        if (!params || !format)
            return Fail("out of memory");
        params->kind = plugInId;
        params->value = 1;
        uint8_t bytes[4];
        vsm::be::Put32(bytes, static_cast<uint32_t>(stored.fileType));
        std::memcpy(params->GetParameters(), bytes, 4);
        format->SetChannels(__builtin_bswap16(stored.channels));
        format->SetSampleRate(stored.rate);
        format->SetBitsPerSample(__builtin_bswap16(stored.bits));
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
    dlclose(module);
    return 0;
}

// The plug-in's compress and decompress tasks on whole files, through its
// exports as the rendering host runs them: file reading, coding, writing and
// the replacement of the destination. The files are the WAVE and AIFF files in
// the folder named by VSM_CODEC_CORPUS (scripts/bench-codec.sh renders real
// music there); without it, nothing is registered. MB/s counts uncompressed
// audio bytes in both directions. VSM_CODEC_PLUGIN names another build of the
// plug-in to measure.
#include "codec/RenderPlugIn.h"
#include "tests/support/TempFolder.h"

#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

const CId kPlugInId(0x29A, 0x29A, 0x29A, 0x29A);

const StRndrPlugInEntryPoints* PlugIn() {
    static const StRndrPlugInEntryPoints* entry = []() -> const StRndrPlugInEntryPoints* {
        // Another build of the plug-in may be measured in its place.
        const char* path = std::getenv("VSM_CODEC_PLUGIN");
        void* module = dlopen(path && *path ? path : QUIB_CODEC_PATH, RTLD_NOW | RTLD_LOCAL);
        if (!module)
            return nullptr;
        static StRndrPlugInEntryPoints table;
        void* symbols[12];
        for (int i = 0; i < 12; ++i) {
            if (!(symbols[i] = dlsym(module, kRndrPlugInExportNames[i])))
                return nullptr;
        }
        std::memcpy(&table, symbols, sizeof table);
        return &table;
    }();
    return entry;
}

int64_t SizeOf(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? info.st_size : 0;
}

// One task over owned locators and blocks.
struct Task {
    Task(const std::string& in, const std::string& out) {
        source.path.SetPath(in.c_str());
        destination.path.SetPath(out.c_str());
        record = {nullptr, nullptr, nullptr, &source, &destination, nullptr, nullptr};
    }
    ~Task() {
        DeleteRenderParameters(record.params);
        CVsmMediaFormat::Delete(record.inputFormat);
        CVsmMediaFormat::Delete(record.outputFormat);
    }
    DataLocator source, destination;
    StRndrTaskRecord record;
    int32_t control = 0;
    int32_t status = 0;
};

// Selects the parameters for `in` and compresses it to `out`; false on failure.
bool Compress(const StRndrPlugInEntryPoints& entry, Task& task, const std::string& in) {
    CVsmAudioFormat* format = nullptr;
    StRndrSelectRequest request{kPlugInId, &format, DataLocator(), 1, ASSET_STANDARD_REND_CLASS};
    request.source.path.SetPath(in.c_str());
    DeleteRenderParameters(task.record.params);
    CVsmMediaFormat::Delete(task.record.inputFormat);
    CVsmMediaFormat::Delete(task.record.outputFormat);
    task.record.params = nullptr;
    task.record.outputFormat = nullptr;
    const int32_t selected = entry.selectRenderParameters(&task.record.params, request);
    task.record.inputFormat = format;
    return selected == 0 && entry.doPreProcessing(&task.record, &task.control, &task.status) == 0 &&
           task.status == RNDR_STATUS_DONE;
}

void BM_Compress(benchmark::State& state, const std::string& file) {
    const StRndrPlugInEntryPoints* entry = PlugIn();
    if (!entry) {
        state.SkipWithError("the plug-in does not load");
        return;
    }
    vsm::test::TempFolder folder;
    Task task(file, folder.file("packed"));
    for (auto _ : state) {
        if (!Compress(*entry, task, file)) {
            state.SkipWithError("compression failed");
            return;
        }
    }
    const int64_t bytes = SizeOf(file);
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["ratio"] =
        static_cast<double>(SizeOf(folder.file("packed"))) / static_cast<double>(bytes);
}

void BM_Decompress(benchmark::State& state, const std::string& file) {
    const StRndrPlugInEntryPoints* entry = PlugIn();
    if (!entry) {
        state.SkipWithError("the plug-in does not load");
        return;
    }
    vsm::test::TempFolder folder;
    Task compress(file, folder.file("packed"));
    if (!Compress(*entry, compress, file)) {
        state.SkipWithError("compression failed");
        return;
    }
    Task task(folder.file("packed"), folder.file("restored"));
    task.record.params = CopyRenderParameters(compress.record.params);
    task.record.inputFormat = CVsmMediaFormat::Copy(compress.record.outputFormat);
    for (auto _ : state) {
        CVsmMediaFormat::Delete(task.record.outputFormat);
        task.record.outputFormat = nullptr;
        if (entry->doRendering(&task.record, &task.control, &task.status) != 0 ||
            task.status != RNDR_STATUS_DONE) {
            state.SkipWithError("decompression failed");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * SizeOf(file));
}

// Registers both tasks for every audio file of the corpus folder.
const bool kRegistered = [] {
    const char* corpus = std::getenv("VSM_CODEC_CORPUS");
    if (!corpus || !*corpus)
        return false;
    std::vector<std::string> files;
    std::error_code error;
    for (const auto& item : std::filesystem::directory_iterator(corpus, error)) {
        const std::string ext = item.path().extension().string();
        if (item.is_regular_file() && (ext == ".wav" || ext == ".aif" || ext == ".aiff"))
            files.push_back(item.path().string());
    }
    std::sort(files.begin(), files.end());
    for (const std::string& file : files) {
        const std::string name = std::filesystem::path(file).stem().string();
        benchmark::RegisterBenchmark(("Compress/" + name).c_str(), BM_Compress, file)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("Decompress/" + name).c_str(), BM_Decompress, file)
            ->Unit(benchmark::kMillisecond);
    }
    return true;
}();

} // namespace

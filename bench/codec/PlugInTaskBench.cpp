// The plug-in's compress and decompress tasks on whole files, through its
// exports as the rendering host runs them: file reading, coding, writing and
// the replacement of the destination. The files are the WAVE and AIFF files in
// the folder named by VSM_CODEC_CORPUS (scripts/bench-codec.sh renders real
// music there); without it, nothing is registered. MB/s counts uncompressed
// audio bytes in both directions. VSM_CODEC_PLUGIN names another build of the
// plug-in to measure. Where flac is installed, each file is also coded with
// `flac -0` and decoded with `flac -d` in the same run: its processor time
// less its start-up on a tiny file, the yardstick each task is printed against.
#include "bench/codec/PlugInTaskBench.h"

#include "codec/RenderPlugIn.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempFolder.h"

#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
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

// ---- the yardstick: flac in a process of its own ----

// The flac program on the search path, or "" without one.
std::string FlacProgram() {
    const char* path = std::getenv("PATH");
    std::string folders = path && *path ? path : "/usr/bin:/bin";
    for (size_t start = 0; start <= folders.size();) {
        const size_t end = std::min(folders.find(':', start), folders.size());
        const std::string candidate = folders.substr(start, end - start) + "/flac";
        if (end > start && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return {};
}

double ChildSeconds() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// Processor seconds of one flac run; negative when it fails.
double RunFlac(const std::vector<std::string>& args) {
    const double before = ChildSeconds();
    const int status = vsm::test::ChildProcess::execute(FlacProgram(), args).wait();
    return status == 0 ? ChildSeconds() - before : -1;
}

// Writes a 16-bit mono WAVE of 80 silent samples: flac's start-up alone.
bool WriteTinyWave(const std::string& path) {
    constexpr uint32_t data = 160;
    const uint8_t header[44] = {'R', 'I', 'F',  'F',  36 + data, 0,   0,    0,    'W', 'A', 'V',
                                'E', 'f', 'm',  't',  ' ',       16,  0,    0,    0,   1,   0,
                                1,   0,   0x40, 0x1f, 0,         0,   0x80, 0x3e, 0,   0,   2,
                                0,   16,  0,    'd',  'a',       't', 'a',  data, 0,   0,   0};
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(header), sizeof header);
    const std::vector<char> silence(data, 0);
    out.write(silence.data(), static_cast<std::streamsize>(silence.size()));
    return static_cast<bool>(out);
}

struct FlacStartUp {
    double encode = 0, decode = 0; // processor seconds, medians of five
};

const FlacStartUp& StartUp() {
    static const FlacStartUp startUp = [] {
        FlacStartUp result;
        vsm::test::TempFolder folder;
        const std::string wave = folder.file("tiny.wav"), flac = folder.file("tiny.flac");
        if (!WriteTinyWave(wave))
            return result;
        auto median = [](std::vector<std::string> args) {
            std::vector<double> runs;
            for (int i = 0; i < 5; ++i)
                runs.push_back(RunFlac(args));
            std::sort(runs.begin(), runs.end());
            return std::max(runs[2], 0.0);
        };
        result.encode = median({"-0", "-f", "-s", "-o", flac, wave});
        result.decode = median({"-d", "-f", "-s", "-o", folder.file("back.wav"), flac});
        return result;
    }();
    return startUp;
}

// One flac command per iteration, timed by its processor time less the
// start-up, so that a busy machine weighs on it as on the plug-in's tasks.
void TimeFlac(benchmark::State& state, const std::vector<std::string>& args, double startUp,
              const std::string& file) {
    for (auto _ : state) {
        const double seconds = RunFlac(args);
        if (seconds < 0) {
            state.SkipWithError("flac failed");
            return;
        }
        state.SetIterationTime(std::max(seconds - startUp, 1e-6));
    }
    state.SetBytesProcessed(state.iterations() * SizeOf(file));
}

void BM_FlacEncode(benchmark::State& state, const std::string& file) {
    vsm::test::TempFolder folder;
    TimeFlac(state, {"-0", "-f", "-s", "-o", folder.file("packed.flac"), file}, StartUp().encode,
             file);
}

void BM_FlacDecode(benchmark::State& state, const std::string& file) {
    vsm::test::TempFolder folder;
    const std::string packed = folder.file("packed.flac");
    if (RunFlac({"-0", "-f", "-s", "-o", packed, file}) < 0) {
        state.SkipWithError("flac failed");
        return;
    }
    TimeFlac(state, {"-d", "-f", "-s", "-o", folder.file("restored.wav"), packed}, StartUp().decode,
             file);
}

} // namespace

std::vector<Yardstick> RegisterPlugInTaskBenchmarks() {
    std::vector<Yardstick> yardsticks;
    const char* corpus = std::getenv("VSM_CODEC_CORPUS");
    if (!corpus || !*corpus)
        return yardsticks;
    std::vector<std::string> files;
    std::error_code error;
    for (const auto& item : std::filesystem::directory_iterator(corpus, error)) {
        const std::string ext = item.path().extension().string();
        if (item.is_regular_file() && (ext == ".wav" || ext == ".aif" || ext == ".aiff"))
            files.push_back(item.path().string());
    }
    std::sort(files.begin(), files.end());
    const bool flac = !FlacProgram().empty();
    for (const std::string& file : files) {
        const std::string name = std::filesystem::path(file).stem().string();
        benchmark::RegisterBenchmark(("Compress/" + name).c_str(), BM_Compress, file)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("Decompress/" + name).c_str(), BM_Decompress, file)
            ->Unit(benchmark::kMillisecond);
        if (!flac)
            continue;
        benchmark::RegisterBenchmark(("FlacEncode/" + name).c_str(), BM_FlacEncode, file)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime();
        benchmark::RegisterBenchmark(("FlacDecode/" + name).c_str(), BM_FlacDecode, file)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime();
        yardsticks.push_back({"Compress/" + name, "FlacEncode/" + name + "/manual_time",
                              "bytes_per_second", 1, ">= 2.2"});
        yardsticks.push_back({"Decompress/" + name, "FlacDecode/" + name + "/manual_time",
                              "bytes_per_second", 1, ">= 3"});
    }
    return yardsticks;
}

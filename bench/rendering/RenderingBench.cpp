// The rendering host's cost next to the plug-in's own work: one song (rendered
// by fluidsynth from the MIDI file of tools/song/make_song.py, else a mix of
// tones and noise) is compressed and decompressed by the codec plug-in called
// directly through its exports, and through the rendering glue, a render task
// and its worker thread, as the control application does. Both paths do the
// same plug-in work per file: a compression asks for the source's parameters
// first, and the plug-in's durable replacement of the target (written, synced,
// renamed) is its own on either path. The run ends with the host's overhead
// for each direction, in elapsed time and in the process's CPU time.
#include "bench/support/FailureReporter.h"
#include "tests/rendering/UiThread.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempFolder.h"
#include "tests/transport/RecordingSink.h"

#include "channel/VsmMsgCodes.h"
#include "codec/RenderPlugIn.h"
#include "foundation/DataKinds.h"
#include "foundation/PersistentMemoryBuffer.h"
#include "foundation/StreamOperators.h"
#include "rendering/IRndrServices.h"
#include "progress/ProgressHandler.h"
#include "rendering/RndrProgressGate.h"
#include "rendering/RndrServicesGlue.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <stdexcept>
#include <sys/resource.h>
#include <utility>

namespace {

namespace fs = std::filesystem;
constexpr int32_t kStandard = ASSET_STANDARD_REND_CLASS;
constexpr int kSongSeconds = 30;

bool Run(const std::string& program, const std::vector<std::string>& args) {
    return fs::exists(program) && vsm::test::ChildProcess::execute(program, args).wait() == 0;
}

// A 16-bit stereo 44.1 kHz WAVE of a few chords with a little noise.
void WriteGeneratedSong(const std::string& path) {
    constexpr uint32_t rate = 44100, frames = rate * kSongSeconds;
    std::ofstream out(path, std::ios::binary);
    auto put32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto put16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out << "RIFF";
    put32(36 + frames * 4);
    out << "WAVEfmt ";
    put32(16), put16(1), put16(2), put32(rate), put32(rate * 4), put16(4), put16(16);
    out << "data";
    put32(frames * 4);
    std::mt19937 random(7);
    std::normal_distribution<double> hiss(0, 40);
    const double notes[] = {261.6, 329.6, 392.0, 220.0, 277.2, 349.2};
    for (uint32_t i = 0; i < frames; ++i) {
        const double t = double(i) / rate;
        const int chord = int(t * 2) % 2;
        double v = 0;
        for (int k = 0; k < 3; ++k)
            v += std::sin(2 * M_PI * notes[chord * 3 + k] * t) * std::exp(-3 * std::fmod(t, 0.5));
        const auto left = static_cast<int16_t>(v * 6000 + hiss(random));
        const auto right = static_cast<int16_t>(v * 5000 + hiss(random));
        put16(static_cast<uint16_t>(left)), put16(static_cast<uint16_t>(right));
    }
}

struct Corpus {
    vsm::test::TempFolder folder;
    std::string song = folder.file("song.wav");
    std::string origin;

    Corpus() {
        const std::string midi = folder.file("song.mid");
        const std::string font = "/usr/share/sounds/sf2/FluidR3_GM.sf2";
        if (Run("/usr/bin/python3", {VSM_MAKE_SONG, midi, std::to_string(kSongSeconds)}) &&
            fs::exists(font) &&
            Run("/usr/bin/fluidsynth", {"-ni", "-q", "-F", song, "-r", "44100", font, midi})) {
            origin = "fluidsynth rendering of make_song.py";
        } else {
            WriteGeneratedSong(song);
            origin = "generated tones and noise (fluidsynth unavailable)";
        }
    }
};

Corpus& TheCorpus() {
    static Corpus corpus;
    return corpus;
}

// The plug-in's exports, called as a host that does nothing else would.
struct DirectPlugIn {
    void* module = dlopen(VSM_QUIB_CODEC, RTLD_NOW | RTLD_LOCAL);
    template <typename F> F Export(const char* name) {
        return reinterpret_cast<F>(dlsym(module, name));
    }
    PfnSelectRenderParameters select = Export<PfnSelectRenderParameters>("SelectRenderParameters");
    PfnDoPreProcessing compress = Export<PfnDoPreProcessing>("DoPreProcessing");
    PfnDoRendering decompress = Export<PfnDoRendering>("DoRendering");
    ~DirectPlugIn() { dlclose(module); }
};

DataLocator Locator(const std::string& path) {
    DataLocator locator;
    locator.path.SetPath(path.c_str());
    return locator;
}

// The library makes the (empty) target before it asks. Emptying the last
// run's output is its work, left out of the time, and done for the direct
// calls too: the file system then syncs the same changes on both paths.
void MakeTarget(benchmark::State& state, const std::string& target) {
    state.PauseTiming();
    std::ofstream(target).close();
    state.ResumeTiming();
}

// What the whole process spent per iteration, all threads together: CPU time
// (the host's work is on its worker and user-interface threads, which the CPU
// column leaves out), page faults and context switches. The untimed emptying
// of the target counts here, alike on both paths.
class ProcessUsage {
public:
    explicit ProcessUsage(benchmark::State& state) : m_state(state) {
        getrusage(RUSAGE_SELF, &m_start);
    }
    ~ProcessUsage() {
        rusage end{};
        getrusage(RUSAGE_SELF, &end);
        const auto seconds = [](const timeval& t) { return double(t.tv_sec) + t.tv_usec * 1e-6; };
        const double cpu = seconds(end.ru_utime) - seconds(m_start.ru_utime) +
                           seconds(end.ru_stime) - seconds(m_start.ru_stime);
        using benchmark::Counter;
        m_state.counters["cpu_ms"] = Counter(cpu * 1e3, Counter::kAvgIterations);
        m_state.counters["faults"] =
            Counter(double(end.ru_minflt - m_start.ru_minflt), Counter::kAvgIterations);
        m_state.counters["switches"] =
            Counter(double(end.ru_nvcsw - m_start.ru_nvcsw + end.ru_nivcsw - m_start.ru_nivcsw),
                    Counter::kAvgIterations);
    }
    ProcessUsage(const ProcessUsage&) = delete;
    ProcessUsage& operator=(const ProcessUsage&) = delete;

private:
    benchmark::State& m_state;
    rusage m_start{};
};

// The plug-in's work on one file: the parameters chosen for the source, then
// the compression. The last parameters and format stay in the object for a
// decompression.
struct DirectRun {
    DirectPlugIn plugIn;
    RenderParameters* params = nullptr;
    CVsmAudioFormat* format = nullptr;

    explicit DirectRun(const std::string& source) {
        if (!Select(source))
            throw std::runtime_error("the plug-in refuses the song");
    }
    ~DirectRun() { Release(); }
    DirectRun(const DirectRun&) = delete;
    DirectRun& operator=(const DirectRun&) = delete;

    void Release() {
        DeleteRenderParameters(params); // nulls it
        CVsmMediaFormat* media = std::exchange(format, nullptr);
        CVsmMediaFormat::Delete(media);
    }
    bool Select(const std::string& source) {
        Release();
        plugIn.select(&params, StRndrSelectRequest{CId(0x29A, 0x29A, 0x29A, 0x29A), &format,
                                                   Locator(source), 1, kStandard});
        return params && format;
    }
    // As the host compresses: with parameters chosen for this source.
    int32_t Compress(const std::string& from, const std::string& to) {
        return Select(from) ? Code(true, from, to) : -1;
    }
    int32_t Decompress(const std::string& from, const std::string& to) {
        return Code(false, from, to);
    }
    int32_t Code(bool compress, const std::string& from, const std::string& to) {
        DataLocator source = Locator(from), destination = Locator(to);
        StRndrTaskRecord task{params, format, nullptr, &source, &destination, nullptr, nullptr};
        int32_t control = 0, status = 0;
        const int32_t result = compress ? plugIn.compress(&task, &control, &status)
                                        : plugIn.decompress(&task, &control, &status);
        CVsmMediaFormat::Delete(task.outputFormat);
        return result == 0 && status == 1 ? 0 : (result ? result : -1);
    }
};

// One call per iteration onto a target made as the library makes it. One
// untimed call first on either path: the host's first request writes its
// default plug-in to the preferences, and the first run warms the caches.
template <typename Call>
void TimeCalls(benchmark::State& state, const std::string& target, Call call) {
    std::ofstream(target).close();
    if (!call()) {
        state.SkipWithError("the first call failed");
        return;
    }
    ProcessUsage usage(state);
    for (auto _ : state) {
        MakeTarget(state, target);
        if (!call())
            state.SkipWithError("a call failed");
    }
}

void SetSongBytes(benchmark::State& state) {
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fs::file_size(TheCorpus().song)));
}

const std::string& ShortSong() {
    Corpus& corpus = TheCorpus();
    static const std::string shortSong = [&] {
        const std::string path = corpus.folder.file("short.wav");
        Run("/usr/bin/sox", {corpus.song, path, "trim", "0", "1"});
        return path;
    }();
    return shortSong;
}

void BM_DirectCompress(benchmark::State& state) {
    Corpus& corpus = TheCorpus();
    DirectRun run(corpus.song);
    const std::string out = corpus.folder.file("direct.q");
    TimeCalls(state, out, [&] { return run.Compress(corpus.song, out) == 0; });
    SetSongBytes(state);
    state.SetLabel(corpus.origin);
}

void BM_DirectDecompress(benchmark::State& state) {
    Corpus& corpus = TheCorpus();
    DirectRun run(corpus.song);
    const std::string coded = corpus.folder.file("direct-source.q");
    const std::string out = corpus.folder.file("direct.wav");
    std::ofstream(coded).close();
    run.Compress(corpus.song, coded);
    TimeCalls(state, out, [&] { return run.Decompress(coded, out) == 0; });
    SetSongBytes(state);
}

// The control application's path: a request block to the glue, a render task
// on its worker thread, and the completion report through the events stub.
struct HostRun {
    UiThread ui;
    vsm::test::RecordingSink sink;
    vsm::test::TempFolder plugIns;
    std::shared_ptr<CRndrServicesGlue> glue;

    HostRun() {
        fs::create_symlink(VSM_QUIB_CODEC, fs::path(plugIns.path()) / "libQuibCodec.so");
        IRndrServices* services = CreateRndrServices({plugIns.path()});
        services->SetCompressProgressCallback(&RndrProgressGate::OnPluginProgress);
        services->SetDecompressProgressCallback(&RndrProgressGate::OnPluginProgress);
        CreateRndrServicesGlue(&sink);
        glue = GetRndrServicesGlue();
    }
    ~HostRun() {
        glue.reset();
        DeleteRndrServicesGlue();
        DeleteRndrServices();
        CProgressHandler::DeleteInstance();
    }
    static CVsmMsg* Block(int32_t code, const CPersistentMemoryBuffer& payload) {
        CVsmMsg* block = CVsmMsg::Allocate(code, VSM_MSG_PAYLOAD_HEADER_SIZE);
        block->InitWithPayload(code, VSM_MSG_PAYLOAD_HEADER_SIZE, payload.GetBuffer(),
                               payload.GetSize());
        return block;
    }
    // One request, answered: false when it failed.
    bool Compress(const std::string& source, const std::string& target) {
        CPersistentMemoryBuffer payload(512);
        payload << kStandard << CId(1, 2, 3, 4) << CId(DATAKIND_VESMAR_AUDIO) << source << target;
        return Answered(MSG_COMPRESS_MEDIA, payload, &CRndrServicesGlue::CompressMedia,
                        "OnMediaCompressed");
    }
    bool Decompress(const std::string& source, const std::string& target,
                    const RenderParameters& params, const CVsmMediaFormat& format) {
        CPersistentMemoryBuffer payload(512);
        payload << kStandard << CId(1, 2, 3, 4) << CId(DATAKIND_VESMAR_AUDIO) << source << target
                << CId(5, 6, 7, 8) << CId(0x29A, 0x29A, 0x29A, 0x29A) << std::string("QuibCodec")
                << std::string("") << std::string("") << params << format << format;
        return Answered(MSG_DECOMPRESS_MEDIA, payload, &CRndrServicesGlue::MungeMedia,
                        "OnMediaDecompressed");
    }
    bool Answered(int32_t code, const CPersistentMemoryBuffer& payload,
                  int32_t (CRndrServicesGlue::*handler)(CVsmMsg*), const char* success) {
        sink.log.Clear();
        if ((glue.get()->*handler)(Block(code, payload)) != 0)
            return false;
        return sink.log.WaitForCount(1) && sink.log.Lines().front().starts_with(success);
    }
};

void BM_HostCompress(benchmark::State& state) {
    Corpus& corpus = TheCorpus();
    HostRun host;
    const std::string out = corpus.folder.file("host.q");
    TimeCalls(state, out, [&] { return host.Compress(corpus.song, out); });
    SetSongBytes(state);
}

void BM_HostDecompress(benchmark::State& state) {
    Corpus& corpus = TheCorpus();
    DirectRun run(corpus.song);
    const std::string coded = corpus.folder.file("host-source.q");
    std::ofstream(coded).close();
    run.Compress(corpus.song, coded);
    HostRun host;
    const std::string out = corpus.folder.file("host.wav");
    TimeCalls(state, out, [&] { return host.Decompress(coded, out, *run.params, *run.format); });
    SetSongBytes(state);
}

// The fixed cost of a task: a one-second file, where the coding is short.
void BM_HostCompressShortFile(benchmark::State& state) {
    HostRun host;
    const std::string out = TheCorpus().folder.file("short.q");
    TimeCalls(state, out, [&] { return host.Compress(ShortSong(), out); });
}

void BM_DirectCompressShortFile(benchmark::State& state) {
    DirectRun run(ShortSong());
    const std::string out = TheCorpus().folder.file("direct-short.q");
    TimeCalls(state, out, [&] { return run.Compress(ShortSong(), out) == 0; });
}

BENCHMARK(BM_DirectCompressShortFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HostCompressShortFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DirectCompress)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HostCompress)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DirectDecompress)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HostDecompress)->Unit(benchmark::kMillisecond)->UseRealTime();

// Prints the runs as usual, then the host's overhead over the direct calls.
class OverheadReporter : public FailureReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        FailureReporter::ReportRuns(runs);
        // With repetitions, the median of each; else the one run.
        for (const Run& run : runs) {
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            const bool single = run.run_type == Run::RT_Iteration && run.iterations > 0 &&
                                !m_medians.count(run.run_name.function_name);
            if (!median && !single)
                continue;
            Figures& figures = m_figures[run.run_name.function_name];
            figures.seconds =
                run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
            if (const auto cpu = run.counters.find("cpu_ms"); cpu != run.counters.end())
                figures.cpuMilliseconds = cpu->second.value;
            if (median)
                m_medians.insert(run.run_name.function_name);
        }
    }
    void Finalize() override {
        for (const char* direction : {"CompressShortFile", "Compress", "Decompress"}) {
            const Figures direct = m_figures[std::string("BM_Direct") + direction];
            const Figures host = m_figures[std::string("BM_Host") + direction];
            if (direct.seconds <= 0 || host.seconds <= 0)
                continue;
            std::printf("host overhead, %s: %+.2f %% (%.2f ms through the glue and a task, "
                        "%.2f ms direct)",
                        direction, 100.0 * (host.seconds - direct.seconds) / direct.seconds,
                        host.seconds * 1e3, direct.seconds * 1e3);
            // The time spent working, by every thread: what a busy machine's
            // waits leave alone.
            if (direct.cpuMilliseconds > 0)
                std::printf("; process CPU %+.2f %% (%.2f ms, %.2f ms)",
                            100.0 * (host.cpuMilliseconds - direct.cpuMilliseconds) /
                                direct.cpuMilliseconds,
                            host.cpuMilliseconds, direct.cpuMilliseconds);
            std::printf("\n");
        }
        FailureReporter::Finalize();
    }

private:
    struct Figures {
        double seconds = 0;
        double cpuMilliseconds = 0;
    };
    std::map<std::string, Figures> m_figures;
    std::set<std::string> m_medians;
};

} // namespace

int main(int argc, char** argv) {
    // The preferences the host reads and writes go to a home of the run's own.
    vsm::test::TempFolder home;
    setenv("VESMAR_HOME", home.path().c_str(), 1);
    benchmark::Initialize(&argc, argv);
    std::printf("corpus: %s, %d s\n", TheCorpus().origin.c_str(), kSongSeconds);
    OverheadReporter reporter;
    const int status = RunSpecifiedBenchmarksFailingOnErrors(reporter);
    benchmark::Shutdown();
    return status;
}

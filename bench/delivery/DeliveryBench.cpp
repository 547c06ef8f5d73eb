// The delivery's packing and unpacking of a folder of real audio (a song
// rendered with a sampled sound font when fluidsynth is there, else sox music)
// and mixed files, next to `tar -c | gzip -4` of the same folder in the same
// run; the cost of the bloat check on noise; and the progress callback's share
// of the packing time.
//   cmake --build build --target bench_delivery && build/bench/delivery/bench_delivery
#include "delivery/packing/DeliveryObject.h"
#include "delivery/packing/DeliveryScript.h"
#include "delivery/packing/DeliveryThread.h"
#include "delivery/packing/DeliveryWorkerControl.h"
#include "delivery/packing/IDeliveryProgress.h"
#include "delivery/packing/IDeliveryServices.h"
#include "delivery/packing/SpoolDelivAdapter.h"
#include "delivery/packing/ZlibChunkCoder.h"
#include "foundation/SpoolFile.h"
#include "persistence/Status.h"
#include "tests/support/TempFolder.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// Missing parent folders are made first, since opening an ofstream does not create them. Binary
// mode keeps the bytes as given, and an existing file is replaced.
void Write(const std::string& path, const std::string& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// The same seed gives the same bytes in each run, so packed sizes can be compared between runs.
// Each character takes the low eight bits of one 32-bit draw.
std::string Random(size_t n, uint32_t seed) {
    std::mt19937 random(seed);
    std::string bytes(n, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random());
    return bytes;
}

// The parentheses put a whole pipeline under the one redirect to /dev/null, while a redirect
// inside them, such as gzip's into the archive, still holds. True means the shell ended with
// status zero.
bool Run(const std::string& command) {
    return std::system(("(" + command + ") >/dev/null 2>&1").c_str()) == 0;
}

// Counts the contents of regular files only; folders add zero.
uint64_t TreeBytes(const std::string& root) {
    uint64_t total = 0;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        total += entry.is_regular_file() ? entry.file_size() : 0;
    return total;
}

// The folder every benchmark works on, made once.
struct Corpus {
    vsm::test::TempFolder folder;
    std::string root;
    // Lies beside `root`, not in it, so neither `bytes` nor the packed and tarred folder includes
    // the noise.
    std::string noise;
    // Uncompressed size of everything under `root`: the base of the byte rates and of the packed
    // percentages.
    uint64_t bytes = 0;

    Corpus() {
        root = folder.file("Session");
        const std::string audio = root + "/audio";
        fs::create_directories(audio);
        const std::string song = folder.file("song.wav");
        // The second command reads the MIDI file the first one writes, so it runs only when the
        // first succeeded. When either fails, sox writes its own music to the same song.wav, and
        // the conversions below need not know which source they got.
        const bool rendered =
            Run("python3 '" VSM_SONG_SCRIPT "' " + folder.file("song.mid") + " 40 7") &&
            Run("fluidsynth -ni -F " + song + " -r 44100 /usr/share/sounds/sf2/FluidR3_GM.sf2 " +
                folder.file("song.mid"));
        if (!rendered)
            Run("sox -n -r 44100 -b 16 -c 2 " + song +
                " synth 40 pluck 220 pluck 330 remix 1 2 reverb 30 gain -n -3");
        Run("sox " + song + " -b 16 " + audio + "/mix-16bit.wav");
        Run("sox " + song + " -b 24 -r 48000 " + audio + "/mix-24bit-48k.wav");
        Run("sox " + song + " -b 16 -c 1 " + audio + "/mono-16bit.aif");
        Run("sox " + song + " -b 8 " + audio + "/preview-8bit.wav");
        Run("sox " + song + " -b 16 " + audio + "/stems/bass.wav remix 1 lowpass 200");
        std::string text;
        // Stops at the first line that brings the text to 2,000,000 bytes or more, so it
        // overshoots by less than one line. The counter keeps the lines from being identical.
        for (int i = 0; text.size() < 2'000'000; ++i)
            text += "bar " + std::to_string(i) + ": take 3 is the keeper, fix the hi-hat at 1:32\n";
        Write(root + "/notes/session-log.txt", text);
        Write(root + "/notes/empty.txt", "");
        // Random bytes give the folder a file that hardly compresses, next to text that compresses
        // well.
        Write(root + "/project/arrangement.bin", Random(300000, 1));
        // Forty tiny files bring in the cost per file, which the large audio files would hide.
        for (int i = 0; i < 40; ++i)
            Write(root + "/project/presets/p" + std::to_string(i) + ".txt",
                  "preset " + std::to_string(i) + "\nattack 12\nrelease 300\n");
        noise = folder.file("noise.bin");
        Write(noise, Random(8 << 20, 2));
        // Measured last, once every file of the folder is written.
        bytes = TreeBytes(root);
    }
};

// Built on the first call and kept until the program ends. Benchmarks call it ahead of their
// loops, so rendering the song is never timed.
Corpus& TheCorpus() {
    static Corpus corpus;
    return corpus;
}

// A benchmark whose fixture cannot be made measures nothing: it stops the run.
[[noreturn]] void Abandon(const char* what, int32_t code) {
    std::fprintf(stderr, "%s: %d\n", what, code);
    std::exit(1);
}

// Time spent in the worker's callback, and its calls.
std::atomic<int64_t> g_callbackNanoseconds{0};
// Atomic, so the sums hold whichever thread reports. BM_DeliveryPack zeroes both before its loop
// and reads them after it.
std::atomic<int64_t> g_callbackCalls{0};

// Passes the arguments and the result through unchanged, so the worker behaves as it would with
// the plain callback. The two clock readings are a small cost of their own on each call.
int32_t TimedCallback(int32_t id, int32_t amount, int32_t kind) {
    const auto start = Clock::now();
    const int32_t result = CDeliveryWorkerControl::ProgressCallback(id, amount, kind);
    g_callbackNanoseconds +=
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
    ++g_callbackCalls;
    return result;
}

// Stands in for the progress handler: what it does per report, a lock and a sum.
class SummingProgress : public IDeliveryProgress {
public:
    void AddAggregateWork(int32_t, int64_t amount, int32_t) override {
        std::lock_guard lock(m_mutex);
        m_total += amount;
    }
    void SubmitQuibWeight(float) override {}
    void SubmitZlibWeight(float) override {}

private:
    std::mutex m_mutex;
    int64_t m_total = 0;
};

// Takes ownership of the script that packing hands over, so that Pack can go on to code its
// entries after ProcessPack has returned. A script reported as processed is dropped, and an unpack
// result goes back unchanged.
class KeepingServices : public IDeliveryServices {
public:
    void OnPackComplete(std::unique_ptr<CDeliveryScript> script, int64_t, uint64_t) override {
        packed = std::move(script);
    }
    void OnScriptProcessed(std::unique_ptr<CDeliveryScript>) override {}
    int32_t OnUnpackComplete(int32_t result, const std::vector<std::string>&,
                             const std::string&) override {
        return result;
    }
    std::unique_ptr<CDeliveryScript> packed;
};

// Packs the folder: the catalogue, then every file coded into the spool as the
// upload does, its data file moved to `outbox`. Returns the spool's path.
std::string Pack(const std::string& root, const std::string& outbox,
                 DeliveryWorkCallback callback) {
    KeepingServices services;
    // The instance points at a local object, so it is cleared again right after ProcessPack,
    // before `services` can go out of scope.
    IDeliveryServices::SetInstance(&services);
    CDeliveryThread thread(DELIVERY_PROGRESS_ID, callback);
    const int32_t packed = thread.ProcessPack(root, 0);
    IDeliveryServices::SetInstance(nullptr);
    // This check comes before `packed` is dereferenced, because the pointer stays null until
    // OnPackComplete has run.
    if (packed != VSM_OK)
        Abandon("the corpus cannot be packed", packed);
    CDeliveryScript& script = *services.packed;
    script.SwitchToScript();
    script.Rewind();
    fs::create_directories(outbox);
    vsm::delivery::ZlibChunkCoder coder;
    // The count is read once, so writing objects to the script inside the loop cannot change how
    // many entries are visited.
    for (int32_t i = 0, n = script.GetEntryCount(); i < n; ++i) {
        DeliveryScriptEntry entry;
        int32_t position = 0;
        script.ReadEntry(entry, position);
        CDeliveryObject object(DELIVERY_PROGRESS_ID, callback);
        // The coder is set ahead of SetFile, the call that codes the file. It is declared outside
        // the loop and so outlives each object that points to it.
        object.SetChunkCoder(&coder);
        if (const int32_t set = object.SetFile(entry.path, root); set != VSM_OK)
            Abandon("a corpus file cannot be coded", set);
        script.WriteObject(&object);
        if (!object.HasExternalData())
            continue;
        // Filled from the coded object, unlike `entry`, which came from the catalogue: it tells
        // whether the data now lies in a temporary file.
        DeliveryScriptEntry sent;
        object.FillScriptEntry(sent);
        const std::string data = outbox + "/" + object.GetDataName();
        // A temporary file can simply be moved. Otherwise the path is that of the corpus file
        // itself, which must be copied: a rename would take it out of the folder that later
        // iterations and benchmarks read.
        if (sent.inTempFile) {
            fs::rename(object.GetPath(), data);
            // fs::remove does not fail when there is no such file, so this needs no check.
            fs::remove(object.GetPath() + ".enc");
        } else {
            fs::copy_file(object.GetPath(), data, fs::copy_options::overwrite_existing);
        }
    }
    script.SwitchToScript();
    std::string spool;
    script.GetSpoolFilename(spool);
    // BM_DeliveryUnpack opens the spool under this fixed name.
    const std::string kept = outbox + "/delivery_spool.vxsf";
    fs::rename(spool, kept);
    std::string catalogue;
    script.GetScriptFilename(catalogue);
    // Removed so that repeated packs do not leave their catalogues behind.
    fs::remove(catalogue);
    return kept;
}

uint64_t FolderBytes(const std::string& folder) {
    return TreeBytes(folder);
}

void BM_DeliveryPack(benchmark::State& state) {
    Corpus& corpus = TheCorpus();
    SummingProgress progress;
    IDeliveryProgress::SetInstance(&progress);
    vsm::test::TempFolder work;
    uint64_t packed = 0;
    int64_t elapsed = 0;
    g_callbackNanoseconds = 0;
    g_callbackCalls = 0;
    for (auto _ : state) {
        // Timed by hand as well, around Pack alone, so that the callback's share below is taken
        // from the same clock as the callback's own time.
        const auto start = Clock::now();
        Pack(corpus.root, work.file("outbox"), &TimedCallback);
        elapsed +=
            std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
        state.PauseTiming();
        // Measured before the outbox is deleted; the value of the last iteration is the one
        // reported. It covers the spool and the data files.
        packed = FolderBytes(work.file("outbox"));
        fs::remove_all(work.file("outbox"));
        state.ResumeTiming();
    }
    IDeliveryProgress::SetInstance(nullptr);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * corpus.bytes));
    state.counters["source_MB"] = static_cast<double>(corpus.bytes) / 1e6;
    state.counters["packed_pct"] =
        100.0 * static_cast<double>(packed) / static_cast<double>(corpus.bytes);
    // With 20 ms spent in callbacks during 2 s of packing, this gives 1 percent.
    state.counters["callback_pct"] =
        100.0 * static_cast<double>(g_callbackNanoseconds.load()) / static_cast<double>(elapsed);
    state.counters["callbacks"] =
        static_cast<double>(g_callbackCalls.load()) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_DeliveryPack)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_DeliveryUnpack(benchmark::State& state) {
    Corpus& corpus = TheCorpus();
    vsm::test::TempFolder work;
    const std::string packedFolder = work.file("packed");
    // Packed once, outside the timing. It has to come before the services are set below, because
    // Pack leaves the instance null when it returns.
    Pack(corpus.root, packedFolder, [](int32_t, int32_t, int32_t) { return VSM_OK; });
    KeepingServices services;
    IDeliveryServices::SetInstance(&services);
    for (auto _ : state) {
        state.PauseTiming();
        const std::string inbox = work.file("inbox");
        // Each iteration starts from a fresh copy, so nothing left by the previous unpack is
        // reused. Without options fs::copy takes only the files directly in the folder, which
        // suits the flat outbox.
        fs::remove_all(inbox);
        fs::copy(packedFolder, inbox);
        // Both settings are shared by the whole process, and the second carries a trailing slash.
        // They are in place before the unpack starts.
        CStatus::GetStatus()->SetDeliveryLocation(inbox);
        CStatus::GetStatus()->SetDownloadFolder(inbox + "/");
        state.ResumeTiming();
        CDeliveryThread thread(DELIVERY_PROGRESS_ID,
                               [](int32_t, int32_t, int32_t) { return VSM_OK; });
        // Pack deleted the catalogue, so the first path names no file in the inbox and the
        // delivery has to be read from its spool.
        if (thread.ProcessUnpack(inbox + "/none.vxss", inbox + "/delivery_spool.vxsf") != VSM_OK) {
            state.SkipWithError("unpack failed");
            break;
        }
    }
    // The loop is left with break and not return, so this also runs after a failure, while
    // `services` still exists.
    IDeliveryServices::SetInstance(nullptr);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * corpus.bytes));
}
BENCHMARK(BM_DeliveryUnpack)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_TarGzip4(benchmark::State& state) {
    Corpus& corpus = TheCorpus();
    vsm::test::TempFolder work;
    const std::string archive = work.file("session.tar.gz");
    for (auto _ : state) {
        // The archive lies outside the folder being archived, and each iteration overwrites it.
        if (!Run("tar -c -C '" + corpus.root + "' . | gzip -4 > '" + archive + "'")) {
            state.SkipWithError("tar failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * corpus.bytes));
    state.counters["packed_pct"] =
        100.0 * static_cast<double>(fs::file_size(archive)) / static_cast<double>(corpus.bytes);
}
// Wall-clock time matters here: the work is done in child processes, whose CPU time the
// benchmark's own thread would not show.
BENCHMARK(BM_TarGzip4)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_TarGunzip(benchmark::State& state) {
    Corpus& corpus = TheCorpus();
    vsm::test::TempFolder work;
    const std::string archive = work.file("session.tar.gz");
    // The archive is made once, before the loop, so only unpacking is timed.
    Run("tar -c -C '" + corpus.root + "' . | gzip -4 > '" + archive + "'");
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(work.file("out"));
        fs::create_directories(work.file("out"));
        state.ResumeTiming();
        if (!Run("gzip -dc '" + archive + "' | tar -x -C '" + work.file("out") + "'")) {
            state.SkipWithError("tar failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * corpus.bytes));
}
BENCHMARK(BM_TarGunzip)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// 8 MiB of noise: zlib gives up after its first chunk. The same file with
// compression filtered off shows what the check costs.
bool NoCompression(const std::string&) {
    return false;
}

// Without the filter the coder tries the noise and gives up; with it, compression is refused from
// the start. The difference between the two runs is the price of trying.
void PackNoise(benchmark::State& state, bool filtered) {
    Corpus& corpus = TheCorpus();
    CDeliveryObject::SetCompressFilter(filtered ? &NoCompression : nullptr);
    for (auto _ : state) {
        CDeliveryObject object(DELIVERY_PROGRESS_ID,
                               [](int32_t, int32_t, int32_t) { return VSM_OK; });
        if (object.SetFile(corpus.noise, fs::path(corpus.noise).parent_path().string()) != VSM_OK)
            state.SkipWithError("the noise cannot be packed");
        int32_t encoding = 0;
        object.GetInt32Property(PROP_DELIVERY_COMPRESSION, &encoding);
        // Both variants must end uncoded. If the noise had been compressed, the time would measure
        // compression and not the check.
        if (encoding != DELIVERY_ENCODING_NONE) {
            state.SkipWithError("noise was coded");
            break;
        }
    }
    // The filter is static and would otherwise stay in force for benchmarks that run later.
    CDeliveryObject::SetCompressFilter(nullptr);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fs::file_size(corpus.noise)));
}

void BM_NoiseWithBloatCheck(benchmark::State& state) {
    PackNoise(state, false);
}
BENCHMARK(BM_NoiseWithBloatCheck)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_NoiseNotCompressed(benchmark::State& state) {
    PackNoise(state, true);
}
BENCHMARK(BM_NoiseNotCompressed)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

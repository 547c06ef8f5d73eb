// Ann's post of a 64 MiB WAVE to bob's media through the whole chain (two
// stand-in hosts, each with its VesmarControl, and the stand-in collaboration
// and media server), driven by tools/demo/two_users.py and split into its
// phases: ann's post (media and change spool up), bob's change download, and
// his media download. Beside it, in the same run, the same file through one
// bare loopback TCP connection: the yardstick.
#include "bench/support/LoopbackCopy.h"
#include "bench/support/Yardsticks.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempFolder.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

constexpr int kMebibytes = 64;
constexpr const char* kPython = "/usr/bin/python3";
// Seconds the driver may take for the whole run with a file this size.
constexpr const char* kDeadline = "600";
constexpr size_t kPiece = 65536;

// The driver's work folder, which keeps ann's WAVE for the yardstick.
struct Scratch {
    std::string Work() const { return folder.file("run"); }
    std::string Wave() const { return folder.file("run/riff.wav"); }
    std::string Figures() const { return folder.file("figures.json"); }
    vsm::test::TempFolder folder;
};

Scratch& TheScratch() {
    static Scratch scratch;
    return scratch;
}

// A number of the driver's flat JSON object of figures; -1 when missing.
double Figure(const std::string& json, const std::string& name) {
    const size_t at = json.find("\"" + name + "\":");
    if (at == std::string::npos)
        return -1;
    return std::strtod(json.c_str() + at + name.size() + 3, nullptr);
}

void Phase(benchmark::State& state, const std::string& json, const std::string& name,
           const std::string& bytesName) {
    const double seconds = Figure(json, name + "_seconds");
    const double bytes = Figure(json, bytesName);
    state.counters[name + "_s"] = seconds;
    state.counters[name + "_bytes"] = bytes;
    state.counters[name + "_MB/s"] = seconds > 0 ? bytes / seconds / 1e6 : 0;
}

void TwoUsers(benchmark::State& state) {
    Scratch& scratch = TheScratch();
    for (auto _ : state) {
        std::filesystem::remove_all(scratch.Work());
        std::filesystem::create_directory(scratch.Work());
        auto driver = vsm::test::ChildProcess::execute(
            kPython, {VSM_DEMO_DRIVER, "--build", VSM_BUILD_FOLDER, "--mebibytes",
                      std::to_string(kMebibytes), "--work", scratch.Work(), "--bench",
                      scratch.Figures(), "--deadline", kDeadline});
        // The driver says what went wrong on its own output, above.
        if (const int status = driver.wait(); status != 0) {
            const std::string why =
                "the two-user driver ended with status " + std::to_string(status);
            state.SkipWithError(why.c_str());
            return;
        }
        std::ifstream in(scratch.Figures());
        const std::string json{std::istreambuf_iterator<char>(in), {}};
        for (const char* name :
             {"post_seconds", "change_download_seconds", "media_download_seconds"}) {
            if (Figure(json, name) < 0) {
                const std::string why = std::string("the driver's figures lack ") + name;
                state.SkipWithError(why.c_str());
                return;
            }
        }
        Phase(state, json, "post", "post_bytes");
        Phase(state, json, "change_download", "change_download_bytes");
        Phase(state, json, "media_download", "media_download_bytes");
        state.SetIterationTime(Figure(json, "post_seconds") +
                               Figure(json, "change_download_seconds") +
                               Figure(json, "media_download_seconds"));
    }
}

// What the bare copy moves: ann's WAVE once the two-user run made it, else a
// file of the same size, so that the yardstick does not hang on the order the
// runs come in (--benchmark_enable_random_interleaving).
std::string CopySource(Scratch& scratch) {
    if (std::filesystem::exists(scratch.Wave()))
        return scratch.Wave();
    const std::string path = scratch.folder.file("same-size");
    if (!std::filesystem::exists(path)) {
        std::ofstream out(path, std::ios::binary);
        const std::string mebibyte(size_t{1} << 20, '\x5a');
        for (int i = 0; i < kMebibytes; ++i)
            out.write(mebibyte.data(), static_cast<std::streamsize>(mebibyte.size()));
    }
    return path;
}

void BareLoopbackTcp(benchmark::State& state) {
    Scratch& scratch = TheScratch();
    const std::string source = CopySource(scratch);
    const auto size = static_cast<int64_t>(std::filesystem::file_size(source));
    for (auto _ : state)
        if (CopyOverLoopback(source, scratch.folder.file("raw"), kPiece) != size)
            state.SkipWithError("the copy lost bytes");
    state.SetBytesProcessed(state.iterations() * size);
    // Seconds per copy, beside the phases' seconds, and its MB/s beside the
    // phases' own: the post carries the rendering too, so its time alone
    // does not tell a slow transfer from more bytes.
    state.counters["copy_s"] = benchmark::Counter(
        double(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["copy_MB/s"] = benchmark::Counter(
        double(state.iterations()) * double(size) / 1e6, benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(TwoUsers)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BareLoopbackTcp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

int main(int argc, char** argv) {
    const std::string twoUsers = "TwoUsers/iterations:1/manual_time";
    const std::string bare = "BareLoopbackTcp/iterations:3/real_time";
    // Post to received: ann's post, bob's change download and his media
    // download, against two bare copies of the same bytes (one up, one down).
    return RunBenchmarksWithYardsticks(
        argc, argv,
        {
            {twoUsers, bare, "real_time", 2, "<= 1.5"},
            {twoUsers, bare, "post_s", 1, "", "copy_s"},
            {twoUsers, bare, "change_download_s", 1, "", "copy_s"},
            {twoUsers, bare, "media_download_s", 1, "", "copy_s"},
            {twoUsers, bare, "post_MB/s", 1, "", "copy_MB/s"},
            {twoUsers, bare, "media_download_MB/s", 1, "", "copy_MB/s"},
        });
}

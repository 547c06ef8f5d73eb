// Whole deliveries of many small files and of a few large ones, sent and
// received end to end through the delivery's transactions against the stand-in
// server and its media server on loopback: created, packed, uploaded,
// finished, opened by the recipient, the spool and data files downloaded and
// the delivery unpacked into a fresh folder. Beside each, in the same run, the
// same folder through `tar cz`, one TCP copy of the archive on loopback and
// `tar xz`.
//   cmake --build build --target bench_delivery_files &&
//   build/bench/delivery-transfer/bench_delivery_files --benchmark_repetitions=3
//   --benchmark_enable_random_interleaving=true
#include "bench/support/LoopbackCopy.h"
#include "bench/support/Yardsticks.h"
#include "persistence/BlockCipherWork.h"
#include "tests/delivery/transactions/DeliveryLoopback.h"
#include "tests/support/DevServer.h"
#include "tests/support/TempFolder.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>

namespace fs = std::filesystem;

namespace {

using vsm::test::delivery::DeliveryLoopback;
using Clock = std::chrono::steady_clock;

// The shapes measured: files of a delivery and the bytes of each.
constexpr int64_t kSmallFiles = 10000;
constexpr int64_t kSmallSize = 4096;
constexpr int64_t kLargeFiles = 10;
constexpr int64_t kLargeSize = 4000000;
// Small files are spread over folders, as a sample library or a session's
// takes are.
constexpr int64_t kFilesPerFolder = 1000;

// Session notes: lines of numbers that compress to about a third, as text and
// project data do, so the coders do real work.
std::string NoteBytes(int64_t size, std::mt19937& random) {
    std::string bytes;
    bytes.reserve(static_cast<size_t>(size) + 80);
    auto below = [&random](unsigned n) { return static_cast<unsigned>(random() % n); };
    char line[96];
    while (static_cast<int64_t>(bytes.size()) < size) {
        const unsigned take = below(40), bar = below(400), gain = below(24), cents = below(100),
                       pan = below(128), marker = static_cast<unsigned>(random());
        std::snprintf(line, sizeof line, "take %u bar %u: gain %u.%02u dB, pan %u, marker %08x\n",
                      take, bar, gain, cents, pan, marker);
        bytes += line;
    }
    bytes.resize(static_cast<size_t>(size));
    return bytes;
}

// The folder of one shape, made once.
struct Corpus {
    Corpus(int64_t files, int64_t size, const std::string& root) : root(root), files(files) {
        std::mt19937 random(static_cast<uint32_t>(files));
        for (int64_t i = 0; i < files; ++i) {
            char name[64];
            std::snprintf(name, sizeof name, "/set %02lld/take %05lld.txt",
                          static_cast<long long>(i / kFilesPerFolder), static_cast<long long>(i));
            const std::string path = root + name;
            fs::create_directories(fs::path(path).parent_path());
            std::ofstream(path, std::ios::binary) << NoteBytes(size, random);
        }
        bytes = files * size;
    }
    std::string root;
    int64_t files = 0;
    int64_t bytes = 0;
};

// The stand-in, the sending and receiving ends and the corpora.
struct Bench {
    Bench() {
        stand.Command(
            R"({"cmd": "add_account", "name": "ann", "password": "secret", "user_id": 7})");
        loop = std::make_unique<DeliveryLoopback>(stand);
    }
    Corpus& CorpusOf(int64_t files, int64_t size) {
        const auto key = std::make_pair(files, size);
        auto found = corpora.find(key);
        if (found == corpora.end()) {
            const std::string root =
                folder.file("source " + std::to_string(files) + "x" + std::to_string(size));
            found = corpora.emplace(key, std::make_unique<Corpus>(files, size, root)).first;
        }
        return *found->second;
    }
    std::string Path(const std::string& name) const { return folder.file(name); }

    vsm::test::TempFolder folder;
    vsm::test::DevServer stand;
    std::unique_ptr<DeliveryLoopback> loop;
    std::map<std::pair<int64_t, int64_t>, std::unique_ptr<Corpus>> corpora;
    int deliveries = 0;
};

Bench& TheBench() {
    static Bench bench;
    return bench;
}

double Seconds(Clock::duration elapsed) {
    return std::chrono::duration<double>(elapsed).count();
}

// A recipient's part of its own for each delivery: the stand-in finds the
// delivery by it.
std::string PartOf(int delivery) {
    std::string part(15, 'a');
    for (size_t i = part.size(); delivery > 0 && i-- > 0; delivery /= 26)
        part[i] = static_cast<char>('a' + delivery % 26);
    return part;
}

bool Run(const std::string& command) {
    return std::system(("(" + command + ") >/dev/null 2>&1").c_str()) == 0;
}

void SetRates(benchmark::State& state, const Corpus& corpus, double seconds) {
    const double iterations = static_cast<double>(state.iterations());
    state.SetBytesProcessed(state.iterations() * corpus.bytes);
    state.counters["files_per_s"] =
        seconds > 0 ? static_cast<double>(corpus.files) * iterations / seconds : 0;
}

// One delivery of the corpus, timed from its creation to the last file
// restored; the sending and receiving halves also apart.
void DeliverySendReceive(benchmark::State& state) {
    Bench& bench = TheBench();
    Corpus& corpus = bench.CorpusOf(state.range(0), state.range(1));
    if (!bench.loop->IsReady()) {
        state.SkipWithError("the stand-in did not log on");
        return;
    }
    double total = 0, sending = 0, receiving = 0;
    for (auto _ : state) {
        const int delivery = ++bench.deliveries;
        const std::string part = PartOf(delivery);
        const std::string inbox = bench.Path("inbox " + std::to_string(delivery));
        const std::string out = bench.Path("out " + std::to_string(delivery));
        fs::create_directories(inbox);
        const auto start = Clock::now();
        if (bench.loop->Create("bench " + std::to_string(delivery), corpus.bytes) == 0) {
            state.SkipWithError("the delivery was not created");
            break;
        }
        std::unique_ptr<CDeliveryScript> script = bench.loop->Pack(corpus.root);
        if (!script || !bench.loop->Upload(std::move(script), corpus.root)) {
            state.SkipWithError("the delivery was not sent");
            break;
        }
        const auto sent = Clock::now();
        // What the recipient is told the delivery holds.
        bench.loop->host.totalSize = corpus.bytes;
        const char* failed = nullptr;
        if (!bench.loop->Finish(part, corpus.bytes))
            failed = "the delivery was not finished";
        else if (!bench.loop->Receive(part))
            failed = "the recipient could not open the delivery";
        else if (!bench.loop->FetchSpool(inbox + "/delivery.vxsf"))
            failed = "the spool was not downloaded";
        else if (!bench.loop->Download(inbox + "/delivery.vxsf", inbox, out))
            failed = "the delivery was not downloaded and unpacked";
        if (failed) {
            std::fprintf(stderr, "%s: %s (%d)\n", failed, bench.loop->services.failure.c_str(),
                         bench.loop->services.unpackResult);
            for (const std::string& line : bench.loop->log.Lines())
                std::fprintf(stderr, "  %s\n", line.c_str());
            for (const std::string& line : bench.loop->host.log.Lines())
                std::fprintf(stderr, "  host %s\n", line.c_str());
            state.SkipWithError(failed);
            break;
        }
        const auto received = Clock::now();
        state.SetIterationTime(Seconds(received - start));
        total += Seconds(received - start);
        sending += Seconds(sent - start);
        receiving += Seconds(received - sent);
        const std::string session = bench.loop->SessionFolder();
        fs::remove_all(inbox);
        fs::remove_all(out);
        fs::remove_all(session);
    }
    SetRates(state, corpus, total);
    const double iterations = static_cast<double>(std::max<int64_t>(state.iterations(), 1));
    state.counters["send_s"] = sending / iterations;
    state.counters["receive_s"] = receiving / iterations;
}

// The yardstick: the folder archived and compressed, the archive copied
// through one TCP connection on loopback, then unpacked into a fresh folder.
void TarSendReceive(benchmark::State& state) {
    Bench& bench = TheBench();
    Corpus& corpus = bench.CorpusOf(state.range(0), state.range(1));
    const std::string archive = bench.Path("sent.tar.gz");
    const std::string copy = bench.Path("received.tar.gz");
    const std::string out = bench.Path("untarred");
    double total = 0;
    for (auto _ : state) {
        fs::create_directories(out);
        const auto start = Clock::now();
        if (!Run("tar czf '" + archive + "' -C '" + corpus.root + "' .") ||
            CopyOverLoopback(archive, copy, 65536) !=
                static_cast<int64_t>(fs::file_size(archive)) ||
            !Run("tar xzf '" + copy + "' -C '" + out + "'")) {
            state.SkipWithError("tar or the copy failed");
            break;
        }
        const double seconds = Seconds(Clock::now() - start);
        state.SetIterationTime(seconds);
        total += seconds;
        fs::remove_all(out);
        fs::remove(archive);
        fs::remove(copy);
    }
    SetRates(state, corpus, total);
}

void Shapes(benchmark::internal::Benchmark* benchmark) {
    benchmark->Args({kSmallFiles, kSmallSize})
        ->Args({kLargeFiles, kLargeSize})
        ->ArgNames({"files", "bytes"})
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->Iterations(1);
}

} // namespace

BENCHMARK(DeliverySendReceive)->Apply(Shapes);
BENCHMARK(TarSendReceive)->Apply(Shapes);

int main(int argc, char** argv) {
    // The cipher's workers, as the control application holds them.
    const CBlockCipherWork::Workers workers;
    auto name = [](const char* benchmark, int64_t files, int64_t size) {
        return std::string(benchmark) + "/files:" + std::to_string(files) +
               "/bytes:" + std::to_string(size) + "/iterations:1/manual_time";
    };
    std::vector<Yardstick> yardsticks;
    for (const auto& [files, size] :
         {std::pair{kSmallFiles, kSmallSize}, std::pair{kLargeFiles, kLargeSize}})
        yardsticks.push_back({name("DeliverySendReceive", files, size),
                              name("TarSendReceive", files, size), "real_time", 1, "<= 1"});
    return RunBenchmarksWithYardsticks(argc, argv, yardsticks);
}

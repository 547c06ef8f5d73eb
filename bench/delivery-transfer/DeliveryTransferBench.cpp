// A delivery of one 64 MiB file sent and received through the delivery's
// transactions against the stand-in server and its pyftpdlib media server on
// loopback. The upload codes the file into the delivery, enciphers it and
// stores it; the download fetches and deciphers it and the worker unpacks it.
// Beside them, in the same run: the same bytes copied through one TCP
// connection on loopback, and Blowfish alone: our path on one thread beside
// Nettle's own ECB, and shared among the cipher's workers.
#include "bench/support/LoopbackCopy.h"
#include "bench/support/Yardsticks.h"
#include "persistence/BlockCipherWork.h"
#include "persistence/Blowfish.h"
#include "tests/delivery/transactions/DeliveryLoopback.h"
#include "tests/support/DevServer.h"
#include "tests/support/TempFolder.h"

#include <benchmark/benchmark.h>
#include <nettle/blowfish.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>

namespace {

using vsm::test::delivery::DeliveryLoopback;

constexpr int64_t kFileSize = int64_t(64) << 20;
constexpr size_t kPiece = 65536;
constexpr size_t kCipherRun = 256 * 1024;
constexpr const char* kPart = "bbbbbbbbbbbbbbb";

// The stand-in, the sending and receiving ends, and the delivered folder.
struct Bench {
    Bench() {
        stand.Command(
            R"({"cmd": "add_account", "name": "ann", "password": "secret", "user_id": 7})");
        loop = std::make_unique<DeliveryLoopback>(stand);
        std::filesystem::create_directories(Path("source"));
        std::mt19937_64 generator(1);
        std::string bytes(size_t(kFileSize), '\0');
        for (size_t at = 0; at < bytes.size(); at += 8) {
            const uint64_t value = generator();
            std::memcpy(bytes.data() + at, &value, 8);
        }
        std::ofstream(Path("source/take.bin"), std::ios::binary) << bytes;
    }
    std::string Path(const std::string& name) const { return folder.file(name); }

    vsm::test::TempFolder folder;
    vsm::test::DevServer stand;
    std::unique_ptr<DeliveryLoopback> loop;
    int deliveries = 0;
    bool received = false;
};

Bench& TheBench() {
    static Bench bench;
    return bench;
}

// Creates and packs a delivery of the source; null when that failed.
std::unique_ptr<CDeliveryScript> Prepare(Bench& bench) {
    const bool created =
        bench.loop->Create("bench " + std::to_string(++bench.deliveries), kFileSize) != 0;
    return created ? bench.loop->Pack(bench.Path("source")) : nullptr;
}

// Creates, packs and uploads one delivery, untimed.
bool SendOne(Bench& bench) {
    std::unique_ptr<CDeliveryScript> script = Prepare(bench);
    return script && bench.loop->Upload(std::move(script), bench.Path("source"));
}

void DeliveryUpload(benchmark::State& state) {
    Bench& bench = TheBench();
    if (!bench.loop->IsReady()) {
        state.SkipWithError("the stand-in did not log on");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<CDeliveryScript> script = Prepare(bench);
        state.ResumeTiming();
        // Timing must not be paused or resumed once a run failed.
        if (!script || !bench.loop->Upload(std::move(script), bench.Path("source"))) {
            state.SkipWithError("upload failed");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * kFileSize);
}

// Receives the last delivery sent (sending one first when none was): timed
// is the download with its unpack into a fresh folder.
void DeliveryDownload(benchmark::State& state) {
    Bench& bench = TheBench();
    if (!bench.loop->IsReady() || (bench.deliveries == 0 && !SendOne(bench)) ||
        !bench.loop->Finish(kPart, kFileSize) || !bench.loop->Receive(kPart) ||
        !bench.loop->FetchSpool(bench.Path("spool.vxsf"))) {
        state.SkipWithError("no delivery to receive");
        return;
    }
    int run = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string folder = bench.Path("in " + std::to_string(++run));
        std::filesystem::create_directories(folder);
        std::filesystem::copy_file(bench.Path("spool.vxsf"), folder + "/delivery.vxsf");
        state.ResumeTiming();
        if (!bench.loop->Download(folder + "/delivery.vxsf", folder,
                                  bench.Path("out " + std::to_string(run)))) {
            state.SkipWithError("download failed");
            break;
        }
        state.PauseTiming();
        std::filesystem::remove_all(folder);
        std::filesystem::remove_all(bench.Path("out " + std::to_string(run)));
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * kFileSize);
}

// The same bytes from the file through one TCP connection into a file.
void RawCopy(benchmark::State& state) {
    Bench& bench = TheBench();
    for (auto _ : state)
        CopyOverLoopback(bench.Path("source/take.bin"), bench.Path("raw"), kPiece);
    state.SetBytesProcessed(state.iterations() * kFileSize);
}

CBlowfish BenchCipher() {
    const uint8_t key[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    CBlowfish cipher;
    static_cast<void>(CBlowfish::SetKey(&cipher, key, sizeof key)); // eight bytes always key it
    return cipher;
}

// Our cipher path on one thread, a transfer buffer at a time.
void BlowfishAlone(benchmark::State& state) {
    const CBlowfish cipher = BenchCipher();
    std::string buffer(kPiece, 'x');
    for (auto _ : state) {
        CBlockCipherWork::Run(cipher, CBlockCipherWork::Direction::Encipher,
                              reinterpret_cast<uint8_t*>(buffer.data()), buffer.size());
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(state.iterations() * int64_t(buffer.size()));
}

// The yardstick of the one-thread path: Nettle's own ECB over the same buffer.
void NettleEcb(benchmark::State& state) {
    const uint8_t key[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    blowfish_ctx context;
    blowfish_set_key(&context, sizeof key, key);
    std::string buffer(kPiece, 'x');
    auto* bytes = reinterpret_cast<uint8_t*>(buffer.data());
    for (auto _ : state) {
        blowfish_encrypt(&context, buffer.size(), bytes, bytes);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(state.iterations() * int64_t(buffer.size()));
}

// Runs of the size the transfers hand over, shared among the cipher's workers
// and the caller: the most the cipher lets a transfer reach on these cores.
void BlowfishAllCores(benchmark::State& state) {
    const CBlowfish cipher = BenchCipher();
    std::string buffer(kCipherRun, 'x');
    for (auto _ : state) {
        CBlockCipherWork::RunInParallel(cipher, CBlockCipherWork::Direction::Encipher,
                                        reinterpret_cast<uint8_t*>(buffer.data()), buffer.size());
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(state.iterations() * int64_t(buffer.size()));
    state.counters["workers"] = double(CBlockCipherWork::RunningWorkers());
}

} // namespace

BENCHMARK(DeliveryUpload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(DeliveryDownload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(RawCopy)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BlowfishAlone)->UseRealTime();
BENCHMARK(NettleEcb)->UseRealTime();
BENCHMARK(BlowfishAllCores)->UseRealTime();

int main(int argc, char** argv) {
    // The cipher's workers, as the control application holds them.
    const CBlockCipherWork::Workers workers;
    const std::string rate = "bytes_per_second";
    const std::string raw = "RawCopy/iterations:2/real_time";
    const std::string blowfish = "BlowfishAlone/real_time";
    const std::string nettle = "NettleEcb/real_time";
    const std::string allCores = "BlowfishAllCores/real_time";
    const std::string upload = "DeliveryUpload/iterations:2/real_time";
    const std::string download = "DeliveryDownload/iterations:2/real_time";
    return RunBenchmarksWithYardsticks(argc, argv,
                                       {
                                           {upload, raw, rate, 1, ">= 0.5"},
                                           {download, raw, rate, 1, ">= 0.5"},
                                           {upload, blowfish, rate, 1, ""},
                                           {download, blowfish, rate, 1, ""},
                                           {upload, allCores, rate, 1, ""},
                                           {download, allCores, rate, 1, ""},
                                           {blowfish, nettle, rate, 1, ">= 0.9"},
                                           {allCores, blowfish, rate, 1, "(workers + 1)"},
                                       });
}

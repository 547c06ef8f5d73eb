// 64 MiB up and down through the transfer routines to a C++ media peer on
// loopback, plain and enciphered, at several piece sizes. Beside them, in the
// same run: a raw TCP copy between the same kind of ends (the yardstick), the
// same routines against the pyftpdlib media stand-in, a plain pyftpdlib server
// driven by our FTP client (the server's ceiling), and Blowfish alone. The
// scaling runs download 64 MiB and 1 GiB at the default pieces beside a raw
// copy of each, with the peak memory of the process (the peer is in it).
#include "bench/support/LoopbackCopy.h"
#include "bench/support/PeakMemory.h"
#include "bench/support/Yardsticks.h"
#include "persistence/BlockCipherWork.h"
#include "persistence/Blowfish.h"
#include "platform/ftp/FtpClient.h"
#include "tests/support/DevServer.h"
#include "tests/support/DirectFtpTxn.h"
#include "tests/support/MediaPeer.h"
#include "tests/support/MirrorFtpServer.h"
#include "tests/support/TempFolder.h"
#include "transport/NetworkPrefs.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using vsm::test::DirectFtpTxn;

constexpr int64_t kFileSize = int64_t(64) << 20;
constexpr size_t kPiece = 65536;
constexpr const char* kTicket = "bench-ticket";
constexpr const char* kStandInFolder = "bench";
constexpr uint8_t kKey[8] = {1, 2, 3, 4, 5, 6, 7, 8};

// The source file in a folder of its own, removed at exit.
struct Scratch {
    Scratch() {
        std::mt19937_64 generator(1);
        std::string bytes(size_t(kFileSize), '\0');
        for (size_t at = 0; at < bytes.size(); at += 8) {
            const uint64_t value = generator();
            std::memcpy(bytes.data() + at, &value, 8);
        }
        std::ofstream(Path("source"), std::ios::binary) << bytes;
        std::filesystem::create_directory(Path("peer"));
    }
    std::string Path(const std::string& name) const { return folder.file(name); }
    vsm::test::TempFolder folder;
};

Scratch& TheScratch() {
    static Scratch scratch;
    return scratch;
}

std::unique_ptr<DirectFtpTxn> MakeTxn(uint16_t port, bool encrypted) {
    auto txn = std::make_unique<DirectFtpTxn>(port, kTicket, encrypted);
    if (encrypted)
        txn->UseKey(kKey, sizeof kKey);
    return txn;
}

// Stores the source as "name" unless the peer holds it already; its stored size.
int64_t Seed(uint16_t port, bool encrypted, const std::string& name, const std::string& stored) {
    if (!std::filesystem::exists(stored)) {
        auto txn = MakeTxn(port, encrypted);
        txn->Connect();
        txn->UploadFile(TheScratch().Path("source"), name, 0, false, true);
        txn->Disconnect();
    }
    return std::filesystem::exists(stored) ? int64_t(std::filesystem::file_size(stored)) : 0;
}

void UploadTo(benchmark::State& state, uint16_t port, bool encrypted) {
    for (auto _ : state) {
        auto txn = MakeTxn(port, encrypted);
        if (txn->Connect() != 0 ||
            txn->UploadFile(TheScratch().Path("source"), "up", 0, false, true) != 0)
            state.SkipWithError("upload failed");
        txn->Disconnect();
    }
    state.SetBytesProcessed(state.iterations() * kFileSize);
}

void DownloadFrom(benchmark::State& state, uint16_t port, bool encrypted, int64_t stored) {
    for (auto _ : state) {
        auto txn = MakeTxn(port, encrypted);
        if (stored == 0 || txn->Connect() != 0 ||
            txn->DownloadFile(encrypted ? "down-e" : "down-p", TheScratch().Path("copy"), stored,
                              false, true) != 0)
            state.SkipWithError("download failed");
        txn->Disconnect();
    }
    state.SetBytesProcessed(state.iterations() * kFileSize);
}

// Upload: (send_buf_size, enciphered); download: (rcv_buf_size, enciphered).
void Upload(benchmark::State& state) {
    GetNetworkPrefs()->m_sendBufSize = static_cast<uint32_t>(state.range(0));
    vsm::test::MediaPeer peer(TheScratch().Path("peer"));
    peer.AddTicket(kTicket);
    UploadTo(state, peer.Port(), state.range(1) != 0);
}

void Download(benchmark::State& state) {
    const bool encrypted = state.range(1) != 0;
    GetNetworkPrefs()->m_rcvBufSize = static_cast<uint32_t>(state.range(0));
    GetNetworkPrefs()->m_sendBufSize = kPiece;
    vsm::test::MediaPeer peer(TheScratch().Path("peer"));
    peer.AddTicket(kTicket);
    const std::string name = encrypted ? "down-e" : "down-p";
    DownloadFrom(state, peer.Port(), encrypted,
                 Seed(peer.Port(), encrypted, name, TheScratch().Path("peer/" + name)));
}

// The pyftpdlib media stand-in of the devserver, started once.
vsm::test::DevServer& StandIn() {
    static vsm::test::DevServer server;
    static const bool ticketed =
        server.Command(std::string(R"({"cmd": "media_ticket", "folder": ")") + kStandInFolder +
                       R"(", "ticket": ")" + kTicket + R"("})");
    (void)ticketed;
    return server;
}

uint16_t StandInPort() {
    std::ifstream ports(StandIn().Folder() + "/ports.json");
    const std::string text{std::istreambuf_iterator<char>(ports), {}};
    const size_t at = text.find("\"media\":");
    return at == std::string::npos ? 0 : uint16_t(std::strtoul(text.c_str() + at + 8, nullptr, 10));
}

// Upload: (send_buf_size, enciphered); download: (rcv_buf_size, enciphered).
void StandInUpload(benchmark::State& state) {
    GetNetworkPrefs()->m_sendBufSize = static_cast<uint32_t>(state.range(0));
    UploadTo(state, StandInPort(), state.range(1) != 0);
}

void StandInDownload(benchmark::State& state) {
    const bool encrypted = state.range(1) != 0;
    GetNetworkPrefs()->m_rcvBufSize = static_cast<uint32_t>(state.range(0));
    GetNetworkPrefs()->m_sendBufSize = kPiece;
    const std::string name = encrypted ? "down-e" : "down-p";
    const std::string stored = StandIn().Folder() + "/media/" + kStandInFolder + "/" + name;
    DownloadFrom(state, StandInPort(), encrypted, Seed(StandInPort(), encrypted, name, stored));
}

// A plain pyftpdlib server (the cache mirror's stand-in) and our FTP client,
// 64 KiB at a time: what pyftpdlib itself can move on this machine.
void PlainFtp(benchmark::State& state) {
    const bool upload = state.range(0) != 0;
    vsm::test::MirrorFtpServer server("bench", "bench");
    std::ofstream(server.Root("/down"), std::ios::binary)
        << std::ifstream(TheScratch().Path("source"), std::ios::binary).rdbuf();
    std::string buffer(kPiece, '\0');
    for (auto _ : state) {
        vsm::platform::FtpClient client;
        const size_t colon = server.Server().find(':');
        if (client.connect("127.0.0.1", uint16_t(std::stoi(server.Server().substr(colon + 1))),
                           5000) != 0 ||
            !client.login("bench", "bench")) {
            state.SkipWithError("logon failed");
            break;
        }
        bool moved = false;
        if (upload && client.beginStore("up", false)) {
            std::ifstream in(TheScratch().Path("source"), std::ios::binary);
            moved = true;
            while (moved &&
                   (in.read(buffer.data(), std::streamsize(buffer.size())) || in.gcount() > 0))
                moved = client.sendData(buffer.data(), size_t(in.gcount())) == in.gcount();
        } else if (!upload && client.beginRetrieve("down", 0)) {
            std::ofstream out(TheScratch().Path("copy"), std::ios::binary | std::ios::trunc);
            ssize_t got = 0;
            while ((got = client.receiveData(buffer.data(), buffer.size())) > 0)
                out.write(buffer.data(), got);
            moved = got == 0;
        }
        if (!client.endTransfer() || !moved)
            state.SkipWithError("transfer failed");
        client.quit();
    }
    state.SetBytesProcessed(state.iterations() * kFileSize);
}

// The same bytes from the file through one TCP connection into a file, with
// no protocol: what the routines are measured against.
void RawCopy(benchmark::State& state) {
    Scratch& scratch = TheScratch();
    for (auto _ : state)
        CopyOverLoopback(scratch.Path("source"), scratch.Path("raw"),
                         static_cast<size_t>(state.range(0)));
    state.SetBytesProcessed(state.iterations() * kFileSize);
}

// A source of the given size: the scratch source for 64 MiB, else a file of
// random bytes written once.
std::string SourceOfMebibytes(int64_t mebibytes) {
    if (mebibytes << 20 == kFileSize)
        return TheScratch().Path("source");
    const std::string path = TheScratch().Path("source-" + std::to_string(mebibytes));
    if (!std::filesystem::exists(path)) {
        std::mt19937_64 generator(2);
        std::vector<uint64_t> block((1 << 20) / sizeof(uint64_t));
        std::ofstream out(path, std::ios::binary);
        for (int64_t i = 0; i < mebibytes; ++i) {
            for (uint64_t& value : block)
                value = generator();
            out.write(reinterpret_cast<const char*>(block.data()), 1 << 20);
        }
    }
    return path;
}

// A plain download of state.range(0) MiB at the default 4 KiB pieces.
void DownloadScaling(benchmark::State& state) {
    const int64_t size = state.range(0) << 20;
    GetNetworkPrefs()->m_rcvBufSize = 4096;
    GetNetworkPrefs()->m_sendBufSize = kPiece;
    vsm::test::MediaPeer peer(TheScratch().Path("peer"));
    peer.AddTicket(kTicket);
    const std::string name = "scaling-" + std::to_string(state.range(0));
    const std::string stored = TheScratch().Path("peer/" + name);
    if (!std::filesystem::exists(stored))
        std::filesystem::copy_file(SourceOfMebibytes(state.range(0)), stored);
    // The writing of the files made for the run must not fall on it.
    ::sync();
    ResetPeakResidentMemory();
    for (auto _ : state) {
        auto txn = MakeTxn(peer.Port(), false);
        if (txn->Connect() != 0 ||
            txn->DownloadFile(name, TheScratch().Path("copy"), size, false, true) != 0)
            state.SkipWithError("download failed");
        txn->Disconnect();
    }
    std::filesystem::remove(TheScratch().Path("copy"));
    state.SetBytesProcessed(state.iterations() * size);
    state.counters["peak_rss_mb"] = PeakResidentMebibytes();
}

// The raw copy of the same size, sent in 64 KiB pieces.
void RawCopyScaling(benchmark::State& state) {
    const int64_t size = state.range(0) << 20;
    const std::string source = SourceOfMebibytes(state.range(0));
    ::sync();
    ResetPeakResidentMemory();
    for (auto _ : state) {
        if (CopyOverLoopback(source, TheScratch().Path("raw"), kPiece) != size)
            state.SkipWithError("copy failed");
    }
    std::filesystem::remove(TheScratch().Path("raw"));
    state.SetBytesProcessed(state.iterations() * size);
    state.counters["peak_rss_mb"] = PeakResidentMebibytes();
}

void BlowfishAlone(benchmark::State& state) {
    CBlowfish cipher;
    static_cast<void>(CBlowfish::SetKey(&cipher, kKey, sizeof kKey)); // eight bytes always key it
    std::string buffer(kPiece, 'x');
    for (auto _ : state) {
        for (size_t at = 0; at < buffer.size(); at += 8)
            CBlowfish::EncryptBlock(&cipher, buffer.data() + at);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(state.iterations() * int64_t(buffer.size()));
}

} // namespace

BENCHMARK(Upload)
    ->ArgsProduct({{512, 8192, 65536}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);
BENCHMARK(Download)
    ->ArgsProduct({{4096, 65536}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);
BENCHMARK(RawCopy)
    ->Arg(512)
    ->Arg(65536)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);
BENCHMARK(StandInUpload)
    ->ArgsProduct({{512, 65536}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);
BENCHMARK(StandInDownload)
    ->ArgsProduct({{4096, 65536}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);
BENCHMARK(PlainFtp)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BlowfishAlone)->UseRealTime();
BENCHMARK(DownloadScaling)
    ->Arg(64)
    ->Arg(1024)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);
BENCHMARK(RawCopyScaling)
    ->Arg(64)
    ->Arg(1024)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

namespace {

std::string Name(const std::string& base) {
    return base + "/iterations:2/real_time";
}

} // namespace

int main(int argc, char** argv) {
    // The cipher's workers, as the control application holds them.
    const CBlockCipherWork::Workers workers;
    const std::string rate = "bytes_per_second";
    const std::string raw = Name("RawCopy/65536");
    const std::string blowfish = "BlowfishAlone/real_time";
    return RunBenchmarksWithYardsticks(
        argc, argv,
        {
            {Name("Upload/512/0"), raw, rate, 1, ">= 0.8"},
            {Name("Upload/512/0"), Name("RawCopy/512"), rate, 1, "(same pieces)"},
            {Name("Upload/8192/0"), raw, rate, 1, ""},
            {Name("Upload/65536/0"), raw, rate, 1, ">= 0.9"},
            {Name("Download/4096/0"), raw, rate, 1, ">= 0.8"},
            {Name("Download/65536/0"), raw, rate, 1, ">= 0.9"},
            {Name("Upload/512/1"), blowfish, rate, 1, ">= 0.8"},
            {Name("Upload/65536/1"), blowfish, rate, 1, ">= 0.8"},
            {Name("Download/4096/1"), blowfish, rate, 1, ">= 0.8"},
            {Name("Download/65536/1"), blowfish, rate, 1, ">= 0.8"},
            {Name("StandInUpload/512/0"), raw, rate, 1, ""},
            {Name("StandInUpload/65536/0"), raw, rate, 1, ""},
            {Name("StandInDownload/4096/0"), raw, rate, 1, ""},
            {Name("StandInDownload/65536/0"), raw, rate, 1, ""},
            {Name("PlainFtp/1"), raw, rate, 1, "(server's ceiling)"},
            {Name("PlainFtp/0"), raw, rate, 1, "(server's ceiling)"},
            {Name("DownloadScaling/64"), Name("RawCopyScaling/64"), rate, 1, ">= 0.9"},
            {Name("DownloadScaling/1024"), Name("RawCopyScaling/1024"), rate, 1, ">= 0.9"},
            {Name("DownloadScaling/64"), Name("RawCopyScaling/64"), "peak_rss_mb", 1, ""},
            {Name("DownloadScaling/1024"), Name("RawCopyScaling/1024"), "peak_rss_mb", 1, ""},
        });
}

// 64 MiB up and down through the transfer routines to a C++ media peer on
// loopback, plain and enciphered, at several piece sizes; beside them a raw
// TCP copy between the same kind of ends (the yardstick) and Blowfish alone.
#include "persistence/Blowfish.h"
#include "platform/net/TcpListener.h"
#include "tests/support/MediaPeer.h"
#include "transactions/FtpTxn.h"
#include "transport/NetworkPrefs.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

namespace {

constexpr int64_t kFileSize = int64_t(64) << 20;
constexpr const char* kTicket = "bench-ticket";

// A folder of its own under the system's temporary folder, removed at exit.
struct Scratch {
    Scratch() {
        char pattern[] = "/tmp/vsm-transfer-XXXXXX";
        path = ::mkdtemp(pattern);
        std::mt19937_64 generator(1);
        std::string bytes(size_t(kFileSize), '\0');
        for (size_t at = 0; at < bytes.size(); at += 8) {
            const uint64_t value = generator();
            std::memcpy(bytes.data() + at, &value, 8);
        }
        std::ofstream(path + "/source", std::ios::binary) << bytes;
        std::filesystem::create_directory(path + "/peer");
    }
    ~Scratch() { std::filesystem::remove_all(path); }
    std::string path;
};

Scratch& TheScratch() {
    static Scratch scratch;
    return scratch;
}

class BenchTxn : public CFtpTxn {
public:
    BenchTxn(uint16_t port, bool encrypted) : CFtpTxn(false) {
        m_host = "127.0.0.1";
        m_port = port;
        m_ticket = kTicket;
        if (encrypted) {
            const uint8_t key[8] = {1, 2, 3, 4, 5, 6, 7, 8};
            CBlowfish::SetKey(&m_cipher, key, sizeof key);
            m_encrypted = true;
            m_cipherKeyed = true;
        }
    }

protected:
    void DoStart() override {}
    std::unique_ptr<CRequest> DoCreateNextRequest() override { return nullptr; }
    void DoFailed(CResponse*) override {}
    void DoPassed() override {}
    void DoCancel() override {}
    void ReportProgress(int64_t, bool) override {}
};

void Upload(benchmark::State& state) {
    const bool encrypted = state.range(1) != 0;
    GetNetworkPrefs()->m_sendBufSize = static_cast<uint32_t>(state.range(0));
    Scratch& scratch = TheScratch();
    vsm::test::MediaPeer peer(scratch.path + "/peer");
    peer.AddTicket(kTicket);
    for (auto _ : state) {
        BenchTxn txn(peer.Port(), encrypted);
        if (txn.Connect() != 0 ||
            txn.UploadFile(scratch.path + "/source", "up", 0, false, true) != 0)
            state.SkipWithError("upload failed");
        txn.Disconnect();
    }
    state.SetBytesProcessed(state.iterations() * kFileSize);
}

void Download(benchmark::State& state) {
    const bool encrypted = state.range(1) != 0;
    GetNetworkPrefs()->m_rcvBufSize = static_cast<uint32_t>(state.range(0));
    GetNetworkPrefs()->m_sendBufSize = 65536;
    Scratch& scratch = TheScratch();
    vsm::test::MediaPeer peer(scratch.path + "/peer");
    peer.AddTicket(kTicket);
    {
        BenchTxn txn(peer.Port(), encrypted);
        txn.Connect();
        txn.UploadFile(scratch.path + "/source", "down", 0, false, true);
        txn.Disconnect();
    }
    const int64_t stored = int64_t(std::filesystem::file_size(scratch.path + "/peer/down"));
    for (auto _ : state) {
        BenchTxn txn(peer.Port(), encrypted);
        if (txn.Connect() != 0 ||
            txn.DownloadFile("down", scratch.path + "/copy", stored, false, true) != 0)
            state.SkipWithError("download failed");
        txn.Disconnect();
    }
    state.SetBytesProcessed(state.iterations() * kFileSize);
}

// The same bytes from the file through one TCP connection into a file, with
// no protocol: what the routines are measured against.
void RawCopy(benchmark::State& state) {
    Scratch& scratch = TheScratch();
    const size_t piece = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        vsm::platform::TcpListener listener;
        listener.listenOnLoopback(0, 1);
        std::thread receiver([&] {
            vsm::platform::TcpSocket socket = listener.accept(5000);
            std::ofstream out(scratch.path + "/raw", std::ios::binary | std::ios::trunc);
            std::string buffer(65536, '\0');
            for (;;) {
                const ssize_t got = socket.receive(buffer.data(), buffer.size(), 5000);
                if (got <= 0)
                    break;
                out.write(buffer.data(), got);
            }
        });
        vsm::platform::TcpSocket sender;
        sender.connect("127.0.0.1", listener.port(), 5000);
        std::ifstream in(scratch.path + "/source", std::ios::binary);
        std::string buffer(65536, '\0');
        while (in.read(buffer.data(), std::streamsize(buffer.size())) || in.gcount() > 0) {
            const size_t count = static_cast<size_t>(in.gcount());
            for (size_t at = 0; at < count; at += piece)
                sender.sendAll(buffer.data() + at, std::min(piece, count - at), 5000);
        }
        sender.close();
        receiver.join();
    }
    state.SetBytesProcessed(state.iterations() * kFileSize);
}

void BlowfishAlone(benchmark::State& state) {
    CBlowfish cipher;
    const uint8_t key[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    CBlowfish::SetKey(&cipher, key, sizeof key);
    std::string buffer(65536, 'x');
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
BENCHMARK(RawCopy)->Arg(65536)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BlowfishAlone)->UseRealTime();

// The server link's costs: frames of about 100 bytes encoded and decoded per
// second (decoding from reads split at random points), one 16 MiB frame
// reassembled from 16 KiB reads, and a loopback round trip through the
// message manager to a small echo peer next to a bare TCP round trip of the
// same bytes to that peer, in the same run (median and 99th percentile).
//
//   bench_transport [--benchmark_...]
#include "bench/support/LatencyRecorder.h"
#include "bench/transport/EchoPeer.h"
#include "transport/FrameAssembler.h"
#include "transport/IListener.h"
#include "transport/MessageManager.h"
#include "transport/StreamMessage.h"

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <mutex>
#include <random>
#include <string>

using Clock = std::chrono::steady_clock;

namespace {

// A chat-sized message: five header properties and a short body.
std::unique_ptr<CStreamMessage> SmallMessage(int32_t number) {
    auto message = std::make_unique<CStreamMessage>();
    message->SetDestination("q_com_vesmar_session_requests");
    message->SetInt32Property("MsgType", 44);
    message->SetInt32Property("TxnNumber", number);
    message->SetInt32Property("UserId", 7);
    message->SetInt32Property("SessionId", 12);
    message->WriteBodyInt32(number);
    return message;
}

// The length goes to the string explicitly, so zero bytes inside the frame survive. The copy also
// outlives the buffer, which is gone when the function returns.
std::string Frame(const CMessage& message) {
    CPersistentMemoryBuffer frame(kMessageStoreGrowth);
    message.BuildFrame(frame);
    return std::string(static_cast<const char*>(frame.GetBuffer()), frame.GetSize());
}

void BM_EncodeFrames(benchmark::State& state) {
    auto message = SmallMessage(1);
    int64_t bytes = 0;
    for (auto _ : state) {
        // A new buffer for each pass, so what it costs to make, grow and release one counts
        // towards the encoding time.
        CPersistentMemoryBuffer frame(kMessageStoreGrowth);
        message->BuildFrame(frame);
        bytes += frame.GetSize();
        benchmark::DoNotOptimize(frame.GetBuffer());
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(bytes);
    // The frame is built once more here, after the timed loop, only to report its size.
    state.counters["frame_bytes"] = double(Frame(*message).size());
}
BENCHMARK(BM_EncodeFrames);

void BM_DecodeFramesFromRandomSplits(benchmark::State& state) {
    constexpr int kFrames = 1000;
    std::string stream;
    for (int i = 0; i < kFrames; ++i)
        stream += Frame(*SmallMessage(i));
    // Read sizes from 1 to 300 bytes, fixed for the run.
    std::mt19937 random(7);
    // The cuts are worked out before the timed loop, so drawing random numbers costs the
    // measurement nothing. The generator's sequence is fixed by the C++ standard, so the seed
    // gives the same cuts on every machine.
    std::vector<uint32_t> cuts;
    for (size_t at = 0; at < stream.size();) {
        // The last cut is clipped to what is left, so the cuts add up to the stream's exact
        // length: with 40 bytes left, a draw of 250 becomes 40.
        const uint32_t n = std::min<uint32_t>(1 + random() % 300, uint32_t(stream.size() - at));
        cuts.push_back(n);
        at += n;
    }
    for (auto _ : state) {
        // A fresh assembler for each pass, so no state carries over from the pass before.
        CFrameAssembler assembler;
        int decoded = 0;
        // Set once per pass and never moved by this loop: Next must advance it past the bytes it
        // takes, so that it stands at the next cut when count reaches 0.
        const auto* data = reinterpret_cast<const uint8_t*>(stream.data());
        for (uint32_t n : cuts) {
            uint32_t count = n;
            // One read can hold the end of one frame and the start of another, or several whole
            // ones, so Next is called again until the read is used up. The loop ends only because
            // Next lowers count.
            while (count > 0) {
                if (assembler.Next(data, count) == CFrameAssembler::Step::Complete) {
                    benchmark::DoNotOptimize(assembler.TakeMessage());
                    ++decoded;
                }
            }
        }
        // A miscount marks the run as failed, so that a rate is not taken for good when frames
        // went missing.
        if (decoded != kFrames)
            state.SkipWithError("frames were lost");
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
    state.SetBytesProcessed(state.iterations() * int64_t(stream.size()));
}
BENCHMARK(BM_DecodeFramesFromRandomSplits);

void BM_LargeFrameIn16KiBReads(benchmark::State& state) {
    auto message = std::make_unique<CStreamMessage>();
    message->SetDestination("q_com_vesmar_session_requests");
    // 16 * 1,048,576 = 16,777,216 body bytes, which alone fill 1,024 reads of 16,384.
    std::string body(16u << 20, 'm');
    message->WriteBodyBytes(body.data(), uint32_t(body.size()));
    const std::string frame = Frame(*message);
    constexpr uint32_t kRead = 16384;
    for (auto _ : state) {
        CFrameAssembler assembler;
        bool complete = false;
        for (size_t at = 0; at < frame.size(); at += kRead) {
            const auto* data = reinterpret_cast<const uint8_t*>(frame.data() + at);
            uint32_t count = uint32_t(std::min<size_t>(kRead, frame.size() - at));
            // Each call overwrites the flag, so after the last read it tells whether the frame's
            // final bytes completed it.
            while (count > 0)
                complete = assembler.Next(data, count) == CFrameAssembler::Step::Complete;
        }
        if (!complete)
            state.SkipWithError("the frame did not complete");
        benchmark::DoNotOptimize(assembler.TakeMessage());
    }
    state.SetBytesProcessed(state.iterations() * int64_t(frame.size()));
}
BENCHMARK(BM_LargeFrameIn16KiBReads)->Unit(benchmark::kMillisecond);

// Hands every echoed message to the waiting benchmark loop.
class Waiter : public IListener {
public:
    void OnMessage(CMessage*) override {
        // Echoes are only counted, not compared with what was sent. The count changes under the
        // lock, so a waiter cannot miss it between testing its condition and going to sleep.
        std::lock_guard lock(m_mutex);
        ++m_arrived;
        m_changed.notify_one();
    }
    // The count is a running total that is never reset: the third round trip waits for 3. An echo
    // that arrives before the wait begins is therefore not lost, and the wait returns at once.
    void WaitFor(uint64_t count) {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_arrived >= count; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    uint64_t m_arrived = 0;
};

void BM_RoundTripThroughTheManager(benchmark::State& state) {
    EchoPeer peer;
    CMessageManager manager;
    Waiter waiter;
    // The consumer is registered for the destination SmallMessage sets; the peer returns frames
    // unchanged, so the echoes carry that same destination.
    if (manager.Connect("127.0.0.1", peer.port()) != 0 ||
        manager.AddConsumers({{"q_com_vesmar_session_requests", &waiter, ""}}) != 0) {
        state.SkipWithError("no link to the echo peer");
        return;
    }
    auto message = SmallMessage(1);
    LatencyRecorder latency;
    uint64_t sent = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        manager.Send(message.get());
        // One message is under way at a time: the next Send starts only after this echo was
        // counted. The measured time includes waking this thread.
        waiter.WaitFor(++sent);
        latency.add(Clock::now() - start);
    }
    latency.report(state);
    state.counters["frame_bytes"] = double(Frame(*message).size());
    // The link is closed while the waiter still exists; locals are destroyed in reverse order, the
    // waiter before the manager.
    manager.Disconnect();
}
// Wall-clock time decides the number of iterations, since this thread mostly sleeps and its CPU
// time would say little about a round trip.
BENCHMARK(BM_RoundTripThroughTheManager)->UseRealTime();

void BM_RoundTripBareTcp(benchmark::State& state) {
    EchoPeer peer;
    vsm::platform::TcpSocket socket;
    if (socket.connect("127.0.0.1", peer.port(), 5000) != 0) {
        state.SkipWithError("no link to the echo peer");
        return;
    }
    // Built from the same message as in the manager's benchmark, but before the loop, so the bare
    // figure holds no encoding.
    const std::string frame = Frame(*SmallMessage(1));
    std::string back(frame.size(), '\0');
    LatencyRecorder latency;
    for (auto _ : state) {
        const auto start = Clock::now();
        socket.sendAll(frame.data(), frame.size(), 5000);
        // TCP keeps no message borders, so an echo may come in pieces: a 100-byte frame arriving
        // as 60 and 40 takes two passes, with got at 60 and then 100.
        for (size_t got = 0; got < back.size();) {
            const ssize_t n = socket.receive(back.data() + got, back.size() - got, 5000);
            // Leaving here on zero or a negative result also keeps a negative count from becoming
            // a huge size_t in the addition below.
            if (n <= 0) {
                state.SkipWithError("the echo peer went away");
                return;
            }
            got += size_t(n);
        }
        latency.add(Clock::now() - start);
    }
    latency.report(state);
    state.counters["frame_bytes"] = double(frame.size());
}
BENCHMARK(BM_RoundTripBareTcp)->UseRealTime();

} // namespace

// The command channel's cost: synchronous round trips of message blocks between
// two processes (median and 99th percentile) and the throughput of a 50 MB
// payload, to a control peer and to a library peer (which handles blocks later
// from its loop, and acknowledges each payload from its callback), next to a
// bare Unix-socket round trip measured in the same run.
//
//   bench_messenger [--benchmark_...]
#include "bench/support/LatencyRecorder.h"
#include "bench/support/Yardsticks.h"
#include "channel/IMessenger.h"
#include "channel/MsgHandler.h"
#include "channel/VsmMsgCodes.h"
#include "platform/window/MessageLoop.h"
#include "platform/window/Window.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace wnd = vsm::platform;
using Clock = std::chrono::steady_clock;

namespace {

// A block of the size of a post request.
struct CPostBlock : CVsmMsg {
    // The 16 bytes taken off are the room of the CVsmMsg base, which leaves 3,072 bytes of fields.
    char fields[3088 - 16] = {};
    CPostBlock() : CVsmMsg(MSG_POST, sizeof(CPostBlock)) {}
};
// The block is compared with the bare socket's echo of 3088 bytes, so a change in the base's size
// must stop the build rather than skew the ratio.
static_assert(sizeof(CPostBlock) == 3088);

// Adds no fields of its own; the bulk data is attached later with InitWithPayload.
struct CPayloadBlock : CVsmPayloadMsg {
    CPayloadBlock() : CVsmPayloadMsg(MSG_COMPRESS_MEDIA, sizeof(CPayloadBlock)) {}
};

// The peer's receivers: they take the block and free it. A library peer's
// payload receiver also tells the bench that the block reached it.
class CSink : public CMsgHandler {
public:
    // Acknowledging is off by default, so the server sink and a control peer's rendering sink only
    // free what they receive.
    explicit CSink(int32_t handler, bool acknowledge = false)
        : CMsgHandler(handler), m_acknowledge(acknowledge) {}
    // The callback owns the block and must free it. The acknowledgement goes out after that,
    // addressed to HANDLER_RENDERING, under which the bench registers its CAcknowledgements.
    void OnMsg(CVsmMsg* block) {
        CVsmMsg::Free(block);
        if (m_acknowledge)
            IMessenger::GetMessenger()->SendMsg(MSG_CANCEL_ALL_RENDERING, HANDLER_RENDERING, false,
                                                false);
    }

private:
    bool m_acknowledge;
};

// Body of the child process. The callbacks are registered before RegisterLocalWnd, because the
// parent starts sending once it knows this window, and the remote window is set first so that the
// parent is already known when registering. The loop runs until getMessage returns false or
// StopPeers ends the process with SIGTERM.
int RunPeer(VsmWindowHandle parent, bool library) {
    IMessenger* messenger = IMessenger::CreateMessenger();
    if (library)
        messenger->SetIs3PA();
    // The callbacks keep pointers to these two objects, so they have to live as long as the
    // message loop below.
    CSink server(HANDLER_SERVER_COMMUNICATION), rendering(HANDLER_RENDERING, library);
    server.RegisterToRcv(MSG_POST, MsgCallback(&server, &CSink::OnMsg));
    server.RegisterToRcv(MSG_CANCEL_ALL_TRANSACTIONS, MsgCallback(&server, &CSink::OnMsg));
    rendering.RegisterToRcv(MSG_COMPRESS_MEDIA, MsgCallback(&rendering, &CSink::OnMsg));
    messenger->SetRemoteWnd(parent);
    messenger->RegisterLocalWnd();
    wnd::Message message;
    while (wnd::getMessage(message))
        wnd::dispatchMessage(message);
    return 0;
}

// The bench's side: counts the library peer's acknowledgements.
class CAcknowledgements : public CMsgHandler {
public:
    CAcknowledgements() : CMsgHandler(HANDLER_RENDERING) {}
    void OnMsg(CVsmMsg* block) {
        CVsmMsg::Free(block);
        ++count;
    }
    // Runs up over the whole program and is not reset, so a waiter compares it with a value taken
    // just before its own send.
    int64_t count = 0;
};

// The defaults mean not started: StopPeers passes over a pid of -1, and a window of 0 means that
// no peer has registered.
struct Peer {
    pid_t pid = -1;
    VsmWindowHandle window = 0;
};
Peer g_controlPeer;
Peer g_libraryPeer;
// Created by StartPeers once the messenger exists and deleted by StopPeers before the messenger
// goes.
CAcknowledgements* g_acknowledgements = nullptr;

// Starts a peer and waits for it to register its window.
bool StartPeer(bool library, Peer& peer) {
    IMessenger* messenger = IMessenger::GetMessenger();
    // Cleared so that the wait below ends on the new peer's window. Otherwise the window of the
    // peer started before would still be set and be taken for this one.
    messenger->SetRemoteWnd(0);
    // The handle travels as decimal text on the command line; main turns it back with std::stoul.
    const std::string window = std::to_string(messenger->GetLocalWnd());
    // The peer is this same program started again, and main branches on the flag. The arguments
    // are local arrays because posix_spawn takes pointers to non-const characters.
    char self[] = "/proc/self/exe";
    char flag[] = "--vsm-peer";
    char mode[] = "library";
    std::vector<char> handle(window.begin(), window.end());
    handle.push_back('\0');
    // For a control peer the mode slot holds the null that ends the list, so the child sees three
    // arguments instead of four and main takes it as not a library.
    char* argv[] = {self, flag, handle.data(), library ? mode : nullptr, nullptr};
    if (posix_spawn(&peer.pid, "/proc/self/exe", nullptr, nullptr, argv, environ) != 0)
        return false;
    const auto end = Clock::now() + std::chrono::seconds(10);
    // Messages are pumped while waiting, so this process can take in the peer's registration.
    // After ten seconds the remote window is still 0 and the start counts as failed.
    while (messenger->GetRemoteWnd() == 0 && Clock::now() < end)
        wnd::waitPumpingMessages({}, 5);
    peer.window = messenger->GetRemoteWnd();
    return peer.window != 0;
}

bool StartPeers() {
    IMessenger* messenger = IMessenger::CreateMessenger();
    g_acknowledgements = new CAcknowledgements();
    g_acknowledgements->RegisterToRcv(MSG_CANCEL_ALL_RENDERING,
                                      MsgCallback(g_acknowledgements, &CAcknowledgements::OnMsg));
    // If the library peer fails, the control peer is not started and keeps its pid of -1, so
    // StopPeers can be called after a partial start.
    if (!StartPeer(true, g_libraryPeer) || !StartPeer(false, g_controlPeer))
        return false;
    // The control peer is the standing target. The one benchmark that talks to the library peer
    // switches over and has to switch back.
    messenger->SetRemoteWnd(g_controlPeer.window);
    return true;
}

void StopPeers() {
    // Each peer is waited for after its signal, so that none stays behind as a zombie. The
    // receiver and the messenger are taken down only when both peers are gone.
    for (const Peer* peer : {&g_controlPeer, &g_libraryPeer}) {
        if (peer->pid > 0) {
            ::kill(peer->pid, SIGTERM);
            ::waitpid(peer->pid, nullptr, 0);
        }
    }
    delete g_acknowledgements;
    IMessenger::Delete();
}

void BM_MessengerRoundTrip16(benchmark::State& state) {
    IMessenger* messenger = IMessenger::GetMessenger();
    LatencyRecorder latency;
    for (auto _ : state) {
        // Every trip is timed on its own, because a median and a 99th percentile cannot be had
        // from the loop's total time.
        const auto start = Clock::now();
        benchmark::DoNotOptimize(messenger->SendMsg(MSG_CANCEL_ALL_TRANSACTIONS,
                                                    HANDLER_SERVER_COMMUNICATION, true, false));
        latency.add(Clock::now() - start);
    }
    latency.report(state);
}
BENCHMARK(BM_MessengerRoundTrip16)->UseRealTime();

void BM_MessengerRoundTrip3088(benchmark::State& state) {
    IMessenger* messenger = IMessenger::GetMessenger();
    // One block, built outside the timed loop, serves all the sends. The peer frees the block it
    // receives, not this one.
    CPostBlock block;
    LatencyRecorder latency;
    for (auto _ : state) {
        const auto start = Clock::now();
        benchmark::DoNotOptimize(
            messenger->SendMsg(&block, HANDLER_SERVER_COMMUNICATION, true, false));
        latency.add(Clock::now() - start);
    }
    latency.report(state);
}
BENCHMARK(BM_MessengerRoundTrip3088)->UseRealTime();

void BM_MessengerPayload50MB(benchmark::State& state) {
    IMessenger* messenger = IMessenger::GetMessenger();
    const std::vector<char> data(50u << 20, 'x');
    CPayloadBlock block;
    // Attaches 50 << 20 = 52,428,800 bytes, a size that fits int32_t. The payload is set once,
    // sent in each iteration and released once after the loop.
    block.InitWithPayload(MSG_COMPRESS_MEDIA, sizeof block, data.data(),
                          static_cast<int32_t>(data.size()));
    for (auto _ : state)
        benchmark::DoNotOptimize(messenger->SendMsg(&block, HANDLER_RENDERING, true, false));
    block.FreePayload();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(data.size()));
}
BENCHMARK(BM_MessengerPayload50MB)->UseRealTime()->Unit(benchmark::kMillisecond);

// The same payload into a library peer, until its callback has the block.
void BM_MessengerPayload50MBToLibrary(benchmark::State& state) {
    IMessenger* messenger = IMessenger::GetMessenger();
    // Global messenger state: the control peer must be set again before this function ends, or the
    // benchmarks that follow would talk to the library peer.
    messenger->SetRemoteWnd(g_libraryPeer.window);
    const std::vector<char> data(50u << 20, 'x');
    CPayloadBlock block;
    block.InitWithPayload(MSG_COMPRESS_MEDIA, sizeof block, data.data(),
                          static_cast<int32_t>(data.size()));
    for (auto _ : state) {
        // Taken before the send, so an acknowledgement that is handled while SendMsg still runs
        // also counts. With a count of 3 the loop below waits for 4.
        const int64_t expected = g_acknowledgements->count + 1;
        messenger->SendMsg(&block, HANDLER_RENDERING, true, false);
        const auto end = Clock::now() + std::chrono::seconds(10);
        // The acknowledgement arrives through this process's own message handling, so the wait has
        // to pump. The deadline keeps a dead peer from hanging the run.
        while (g_acknowledgements->count < expected && Clock::now() < end)
            wnd::waitPumpingMessages({}, 5);
        if (g_acknowledgements->count < expected) {
            state.SkipWithError("the library peer did not acknowledge the payload");
            // Leaves the loop instead of returning, so that the payload is still freed and the
            // control peer set again.
            break;
        }
    }
    block.FreePayload();
    messenger->SetRemoteWnd(g_controlPeer.window);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(data.size()));
}
BENCHMARK(BM_MessengerPayload50MBToLibrary)->UseRealTime()->Unit(benchmark::kMillisecond);

// The floor: the same sizes echoed by a forked process over a socket pair.
void BM_BareSocketRoundTrip(benchmark::State& state) {
    const size_t size = static_cast<size_t>(state.range(0));
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) {
        state.SkipWithError("socketpair");
        return;
    }
    // Each process closes the end it does not use. If the child kept its copy of the parent's end,
    // its read would never report end of file and it would not exit.
    const pid_t echo = ::fork();
    if (echo == 0) {
        ::close(pair[0]);
        std::vector<char> buffer(size);
        for (;;) {
            size_t got = 0;
            // A stream socket may deliver a message in pieces, say 2000 and then 1088 bytes of
            // 3088, so the child collects the full size before it echoes.
            while (got < size) {
                const ssize_t n = ::read(pair[1], buffer.data() + got, size - got);
                // Zero means that the parent has closed its end, the normal way out. _exit skips
                // the exit handlers and the stdio buffers that were copied from the parent by
                // fork.
                if (n <= 0)
                    ::_exit(0);
                got += static_cast<size_t>(n);
            }
            if (::write(pair[1], buffer.data(), size) != static_cast<ssize_t>(size))
                ::_exit(0);
        }
    }
    ::close(pair[1]);
    std::vector<char> buffer(size, 'b');
    LatencyRecorder latency;
    for (auto _ : state) {
        const auto start = Clock::now();
        if (::write(pair[0], buffer.data(), size) != static_cast<ssize_t>(size))
            break;
        size_t got = 0;
        while (got < size) {
            const ssize_t n = ::read(pair[0], buffer.data() + got, size - got);
            if (n <= 0)
                break;
            got += static_cast<size_t>(n);
        }
        latency.add(Clock::now() - start);
    }
    // The close below has to come before waitpid: the child ends only when it reads end of file,
    // so the other order would wait for ever.
    latency.report(state);
    ::close(pair[0]);
    ::waitpid(echo, nullptr, 0);
}
BENCHMARK(BM_BareSocketRoundTrip)->Arg(16)->Arg(3088)->UseRealTime();

// The floor for the payload: the same 50 MB written to a forked process over a
// socket pair and acknowledged with one byte.
void BM_BareSocketPayload50MB(benchmark::State& state) {
    const size_t size = 50u << 20;
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) {
        state.SkipWithError("socketpair");
        return;
    }
    const pid_t sink = ::fork();
    if (sink == 0) {
        ::close(pair[0]);
        std::vector<char> buffer(size);
        for (;;) {
            size_t got = 0;
            // The acknowledgement is sent only when all 52,428,800 bytes are in, so the parent's
            // time covers the receiving as well as the writing.
            while (got < size) {
                const ssize_t n = ::read(pair[1], buffer.data() + got, size - got);
                if (n <= 0)
                    ::_exit(0);
                got += static_cast<size_t>(n);
            }
            if (::write(pair[1], "k", 1) != 1)
                ::_exit(0);
        }
    }
    ::close(pair[1]);
    const std::vector<char> data(size, 'x');
    for (auto _ : state) {
        size_t put = 0;
        // One write may take only part of the buffer; the loop goes on from the offset reached.
        while (put < size) {
            const ssize_t n = ::write(pair[0], data.data() + put, size - put);
            if (n <= 0)
                break;
            put += static_cast<size_t>(n);
        }
        char ack = 0;
        // Blocks until the child has everything, which also keeps at most one payload in flight.
        if (::read(pair[0], &ack, 1) != 1)
            break;
    }
    // Counts the payload alone, not the acknowledging byte, as the messenger's payload benchmarks
    // do.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
    ::close(pair[0]);
    ::waitpid(sink, nullptr, 0);
}
BENCHMARK(BM_BareSocketPayload50MB)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // Decided before the benchmark library is initialised, since a peer only serves messages and
    // must not start peers or benchmarks of its own.
    if (argc >= 3 && std::strcmp(argv[1], "--vsm-peer") == 0)
        return RunPeer(static_cast<VsmWindowHandle>(std::stoul(argv[2])),
                       argc >= 4 && std::strcmp(argv[3], "library") == 0);
    benchmark::Initialize(&argc, argv);
    if (!StartPeers()) {
        std::fprintf(stderr, "a peer process did not register\n");
        // One peer may be running although the other failed, so the clean-up is needed on this
        // path too.
        StopPeers();
        return 1;
    }
    // The names must match the registered ones exactly, with the argument and the real_time suffix
    // that UseRealTime adds. Both peers have to stay alive until this call returns.
    const int status = RunSpecifiedBenchmarksWithYardsticks({
        {"BM_MessengerRoundTrip16/real_time", "BM_BareSocketRoundTrip/16/real_time", "median_us", 1,
         "<= 1.5"},
        {"BM_MessengerRoundTrip3088/real_time", "BM_BareSocketRoundTrip/3088/real_time",
         "median_us", 1, ""},
        {"BM_MessengerPayload50MB/real_time", "BM_BareSocketPayload50MB/real_time",
         "bytes_per_second", 1, "(1 GB/s or more)"},
        {"BM_MessengerPayload50MBToLibrary/real_time", "BM_BareSocketPayload50MB/real_time",
         "bytes_per_second", 1, "(1.5 GB/s or more)"},
    });
    benchmark::Shutdown();
    StopPeers();
    return status;
}

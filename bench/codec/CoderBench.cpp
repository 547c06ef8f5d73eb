// The block coder in memory: interleaved PCM in, coded stream out, and back,
// on the inputs of the codec comparison (see scripts/bench-codec.sh for the
// whole plug-in path against flac).
#include "bench/codec/PlugInTaskBench.h"
#include "codec/BitBuffer.h"
#include "codec/ChannelDecoder.h"
#include "codec/ChannelEncoder.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Times the block coder on five synthetic inputs, with no file access in the coding. Encode cuts
// the interleaved samples into blocks of this many frames and appends each channel's coded block
// to one stream in turn; Decode takes blocks back in the same rotation. The channels share one bit
// buffer, so both sides must keep the same block size and channel order. main also registers the
// plug-in task benchmarks and runs everything together.
constexpr int kBlock = 128;

enum Signal { kMusic, kNoise, kSilence };

struct Input {
    int bits;
    int channels;
    std::vector<int32_t> samples; // interleaved
};

// A few seconds of sound: a chord with vibrato and a little hiss, white noise
// or silence.
Input MakeInput(int bits, int channels, int rate, Signal signal) {
    Input input{bits, channels, {}};
    const int frames = rate * 4;
    // The largest positive sample, 32767 for 16 bits, so that x from -1 to 1 scales without
    // overflow.
    const double full = std::ldexp(1.0, bits - 1) - 1;
    // A fixed seed gives the same hiss on every run, which keeps times and ratios comparable.
    std::mt19937 random(1234);
    std::uniform_real_distribution<double> hiss(-1.0, 1.0);
    input.samples.resize(static_cast<size_t>(frames) * channels);
    for (int i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        for (int c = 0; c < channels; ++c) {
            double x = 0;
            if (signal == kMusic) {
                const double vibrato = 1 + 0.002 * std::sin(2 * M_PI * 5 * t);
                // Adding c shifts the phase of this one tone, so stereo channels differ. The
                // amplitudes add up to at most 0.652, well inside full scale.
                x = 0.3 * std::sin(2 * M_PI * 220 * vibrato * t + c) +
                    0.2 * std::sin(2 * M_PI * 277.2 * t) + 0.15 * std::sin(2 * M_PI * 329.6 * t) +
                    0.002 * hiss(random);
            } else if (signal == kNoise) {
                x = hiss(random);
            }
            input.samples[static_cast<size_t>(i) * channels + c] =
                static_cast<int32_t>(std::lround(x * full));
        }
    }
    return input;
}

// Splits frames into per-channel encoder buffers and codes them, as the file
// driver does.
std::vector<uint8_t> Encode(const Input& input) {
    const int width = input.bits / 8;
    CBitBuffer bits(16384 * input.channels);
    std::vector<CChannelEncoder> encoders(input.channels);
    for (auto& encoder : encoders)
        encoder.Init(kBlock, input.bits, &bits);
    // The 8 spare bytes cover the offset at which the samples start, at most 3.
    std::vector<std::vector<uint8_t>> buffers(input.channels,
                                              std::vector<uint8_t>(kBlock * width + 8));
    std::vector<uint8_t> stream;
    stream.reserve(input.samples.size() * width + 1024);
    uint8_t out[512];
    const size_t frames = input.samples.size() / input.channels;
    for (size_t start = 0; start < frames; start += kBlock) {
        // The last block may be short: 176400 frames make 1378 full blocks and one of 16.
        const int count = static_cast<int>(std::min<size_t>(kBlock, frames - start));
        for (int c = 0; c < input.channels; ++c) {
            // Samples start at byte 3, 2 or 1 for 8, 16 or 24 bits, so the first one always ends
            // at byte 3 of the buffer, while EncodeBlock gets the buffer's start.
            uint8_t* to = buffers[c].data() + 4 - width;
            for (int j = 0; j < count; ++j) {
                const int32_t x = input.samples[(start + j) * input.channels + c];
                // Bytes go in low byte first: a 24-bit -2 becomes FE FF FF.
                for (int b = 0; b < width; ++b)
                    to[j * width + b] = static_cast<uint8_t>(x >> (8 * b));
            }
            const int32_t n = encoders[c].EncodeBlock(buffers[c].data(), count, out);
            stream.insert(stream.end(), out, out + n);
        }
    }
    // Flushing waits until every channel's last block is coded, since its bytes must come at the
    // end of the shared stream.
    for (auto& encoder : encoders) {
        const int32_t n = encoder.Flush(out);
        stream.insert(stream.end(), out, out + n);
    }
    return stream;
}

// Returns the bytes covered by whole blocks, which can exceed pcm.size(): 705600 bytes of 16-bit
// stereo give 706048.
size_t Decode(const std::vector<uint8_t>& stream, const Input& input, std::vector<uint8_t>& pcm) {
    const int width = input.bits / 8;
    const size_t frameSize = static_cast<size_t>(input.channels) * width;
    CBitBuffer bits(32768);
    std::vector<CChannelDecoder> decoders(input.channels);
    for (auto& decoder : decoders)
        decoder.Setup(kBlock, input.bits, &bits);
    uint8_t samples[kBlock * 3];
    size_t written = 0;
    // Lives outside the chunk loop, because a chunk can run out between two channels and the next
    // must resume with the channel that was due.
    int channel = 0;
    const uint8_t zeros[2048] = {};
    // The bound allows exactly one pass beyond the data, which appends zeros so the decoders have
    // bits to read past the stream's end. A stream of 5000 bytes takes three data chunks and one
    // of zeros.
    for (size_t pos = 0; pos < stream.size() + 2048; pos += 2048) {
        const size_t n = pos < stream.size() ? std::min<size_t>(2048, stream.size() - pos) : 0;
        if (n)
            bits.Append(stream.data() + pos, n);
        else
            bits.Append(zeros, sizeof zeros);
        while (written < pcm.size() && decoders[channel].DecodeBlock(samples)) {
            uint8_t* to = pcm.data() + written + channel * width;
            // The second condition cuts the last block off at the end of pcm, as the decoder
            // always delivers full blocks.
            for (int j = 0; j < kBlock && written + j * frameSize < pcm.size(); ++j) {
                for (int b = 0; b < width; ++b)
                    to[j * frameSize + b] = samples[j * width + b];
            }
            if (++channel == input.channels) {
                channel = 0;
                // Moves on only after the last channel, since all channels of a block interleave
                // in the same stretch of pcm.
                written += kBlock * frameSize;
            }
        }
        if (written >= pcm.size())
            break;
    }
    return written;
}

const Input& Cached(int which) {
    // All five inputs are built on the first call, which both benchmarks make before their timed
    // loop. The order must match names in main.
    static const Input inputs[] = {
        MakeInput(16, 2, 44100, kMusic), MakeInput(24, 2, 96000, kMusic),
        MakeInput(8, 1, 22050, kMusic),  MakeInput(16, 2, 44100, kSilence),
        MakeInput(16, 2, 44100, kNoise),
    };
    return inputs[which];
}

void BM_Encode(benchmark::State& state, int which) {
    const Input& input = Cached(which);
    const size_t bytes = input.samples.size() * (input.bits / 8);
    size_t coded = 0;
    for (auto _ : state) {
        auto stream = Encode(input);
        coded = stream.size();
        benchmark::DoNotOptimize(stream.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    // Coded size over raw size, so a smaller ratio means better compression.
    state.counters["ratio"] = static_cast<double>(coded) / static_cast<double>(bytes);
}

void BM_Decode(benchmark::State& state, int which) {
    const Input& input = Cached(which);
    const size_t bytes = input.samples.size() * (input.bits / 8);
    // Encoded once, outside the timed loop, so only decoding is measured.
    const auto stream = Encode(input);
    std::vector<uint8_t> pcm(bytes);
    for (auto _ : state)
        benchmark::DoNotOptimize(Decode(stream, input, pcm));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

} // namespace

int main(int argc, char** argv) {
    const char* names[] = {"16bit-stereo-44k", "24bit-stereo-96k", "8bit-mono-22k", "silence",
                           "noise"};
    for (int i = 0; i < 5; ++i) {
        benchmark::RegisterBenchmark((std::string("Encode/") + names[i]).c_str(), BM_Encode, i)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("Decode/") + names[i]).c_str(), BM_Decode, i)
            ->Unit(benchmark::kMillisecond);
    }
    // The argument is evaluated first, so the plug-in benchmarks are registered before the run
    // begins.
    return RunBenchmarksWithYardsticks(argc, argv, RegisterPlugInTaskBenchmarks());
}

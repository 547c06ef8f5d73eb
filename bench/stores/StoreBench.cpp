// Throughput of the byte stores where data moves: many small values through the
// stream operators (object streams, spool records) and whole blocks copied
// between stores (message blocks, media into spools).
#include "foundation/PersistentFile.h"
#include "foundation/PersistentMemoryBuffer.h"
#include "foundation/SpoolFile.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

namespace {

constexpr int kValues = 10000;

// Takes the base store, so the memory and spool benchmarks run the same writes.
void WriteValues(CPersistentStore& store) {
    const std::string text = "a property value";
    for (int i = 0; i < kValues; ++i)
        store << int32_t(i) << text << int16_t(7);
}

// Must read the same types in the same order as WriteValues, since the values are taken back one
// after another.
void ReadValues(CPersistentStore& store) {
    std::string text;
    int32_t number = 0;
    int16_t small = 0;
    for (int i = 0; i < kValues; ++i)
        store >> number >> text >> small;
    benchmark::DoNotOptimize(number);
}

void BM_MemoryStoreValues(benchmark::State& state) {
    for (auto _ : state) {
        CPersistentMemoryBuffer store(8192);
        WriteValues(store);
        // Writing leaves the position at the end; reading has to begin at the first value.
        store.ResetPosition();
        ReadValues(store);
        // Doubled because every byte is written once and read once: a store of 5,000 bytes adds
        // 10,000.
        state.SetBytesProcessed(state.bytes_processed() + 2 * store.GetSize());
    }
}
BENCHMARK(BM_MemoryStoreValues);

void BM_SpoolValues(benchmark::State& state) {
    for (auto _ : state) {
        CSpoolFile spool(true);
        WriteValues(spool);
        // The spool's counterpart of ResetPosition: the same object turns from writing to reading.
        spool.ReopenForReading();
        ReadValues(spool);
        state.SetBytesProcessed(state.bytes_processed() + 2 * spool.GetSize());
    }
}
BENCHMARK(BM_SpoolValues);

void BM_CopyFileToFile(benchmark::State& state) {
    const std::string source = CPersistentFile::CreateUniqueTempFile();
    {
        // Sixteen blocks of 1 MiB make a source of 16,777,216 bytes. The inner scope ends the
        // writer before the loop opens the file.
        CPersistentFile out(source, true);
        const std::string block(1 << 20, 'm');
        for (int i = 0; i < 16; ++i)
            out.Write(block.data(), 1, static_cast<unsigned>(block.size()));
    }
    for (auto _ : state) {
        CPersistentFile in(source, CPersistentFile::kOpenForReading);
        CPersistentFile copy;
        const unsigned copied = copy.Write(&in, static_cast<unsigned>(in.GetSize()));
        // Every iteration makes a new copy, so each is removed at once instead of piling up on
        // disk.
        std::remove(copy.GetFilename().c_str());
        state.SetBytesProcessed(state.bytes_processed() + copied);
    }
    std::remove(source.c_str());
}
BENCHMARK(BM_CopyFileToFile)->Unit(benchmark::kMillisecond);

} // namespace

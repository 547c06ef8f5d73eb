#pragma once

#include <cstdint>

// The number of heap allocations (operator new and new[]) the main thread, on
// which the benchmarks run, has made so far. A benchmark that links
// vsm_bench_allocations has its allocator replaced with one that counts, so it
// can report allocations per call.
uint64_t AllocationCount();

#pragma once

#include <cstdint>

// The number of heap allocations the program has made so far. A benchmark that
// links vsm_bench_allocations replaces the global operator new with one that
// counts, so it can report allocations per call.
uint64_t AllocationCount();

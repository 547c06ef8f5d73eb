#include "codec/KernelChoice.h"

#include <atomic>

#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace vsm::codec {

namespace {

bool ProcessorOffersWideKernels() {
#if defined(__x86_64__)
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d))
        return false;
    const bool osSavesVectors = (c & bit_OSXSAVE) != 0 && (c & bit_AVX) != 0;
    if (!osSavesVectors)
        return false;
    // The system must save the vector registers' upper halves on a switch.
    unsigned low = 0, high = 0;
    __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    if ((low & 6) != 6)
        return false;
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d))
        return false;
    const bool vectorsAndShifts = (b & bit_AVX2) && (b & bit_BMI) && (b & bit_BMI2);
    if (!__get_cpuid(0x80000001, &a, &b, &c, &d))
        return false;
    return vectorsAndShifts && (c & bit_LZCNT) != 0;
#else
    return false;
#endif
}

// -1 until the first coder asks: constant-initialised, so that a coder
// running from another file's static constructor still finds the answer.
std::atomic<int> g_wide{-1};

} // namespace

bool WideKernelsSupported() {
    static const bool supported = ProcessorOffersWideKernels();
    return supported;
}

bool UseWideKernels() {
    int wide = g_wide.load(std::memory_order_relaxed);
    if (wide < 0) {
        wide = WideKernelsSupported() ? 1 : 0;
        g_wide.store(wide, std::memory_order_relaxed);
    }
    return wide != 0;
}

void SetWideKernels(bool on) {
    g_wide.store(on && WideKernelsSupported() ? 1 : 0, std::memory_order_relaxed);
}

} // namespace vsm::codec

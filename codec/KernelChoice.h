#pragma once

// The coder's hot loops come in two builds: one for any x86-64 processor and
// one that may use AVX2, BMI1, BMI2 and LZCNT (variable shifts without the
// flags dependency, a count of leading zeros in one instruction, wider
// vectors). Both code and decode the same bits; the wide one is chosen when
// the processor offers it.
namespace vsm::codec {

// Whether the wide build runs.
bool UseWideKernels();
// Whether this processor can run the wide build at all.
bool WideKernelsSupported();
// Runs the wide build when `on` and supported, else the portable one, for
// every coder in the process; so that tests cover both on one machine.
void SetWideKernels(bool on);

} // namespace vsm::codec

// The attribute that builds a function for the wide processors. Only functions
// with internal linkage carry it, so that no shared inline copy built for them
// can stand in for the portable one elsewhere.
#if defined(__x86_64__)
#define VSM_WIDE_KERNEL __attribute__((target("avx2,bmi,bmi2,lzcnt")))
#else
#define VSM_WIDE_KERNEL
#endif

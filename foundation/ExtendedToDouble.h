#pragma once

#include <cstdint>

// Reading the 80-bit IEEE 754 extended-precision number, big-endian, in which
// AIFF keeps its sample rate: sign and a 15-bit exponent biased by 16383 in
// bytes 0-1, then a 64-bit mantissa whose integer bit is explicit (bytes 2-9).
// DoubleToExtended (foundation/AudioFileHeaders.h) writes it.

// The value as a double: all-zero exponent and mantissa give 0; the exponent
// 0x7FFF gives an infinity when the fraction bits are 0, else a NaN.
double ExtendedToDouble(const unsigned char bytes[10]);

// The sample rate the bytes hold, cut to a whole number. False, and *rate
// untouched, when the value is not finite, below 1, or too large for the
// signed 32-bit field that carries a rate.
bool ExtendedToSampleRate(const unsigned char bytes[10], uint32_t* rate);

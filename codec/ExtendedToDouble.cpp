/*
 * Splits the ten bytes into sign, exponent and two mantissa halves, scaling each half exactly
 * before adding: 44100 arrives as exponent 0x400E and high word 0xAC440000, which 2^(16398 - 16383
 * - 31) = 2^-16 brings back to 0xAC44.
 */
#include "codec/ExtendedToDouble.h"

#include <cmath>
#include <cstdint>

double ExtendedToDouble(const unsigned char bytes[10]) {
    const int exponent = ((bytes[0] & 0x7F) << 8) | bytes[1];
    uint32_t high = 0, low = 0;
    for (int i = 0; i < 4; ++i) {
        high = (high << 8) | bytes[2 + i];
        low = (low << 8) | bytes[6 + i];
    }
    if ((exponent == 0 && high == 0 && low == 0) || exponent == 0x7FFF)
        return 0.0;
    // The mantissa has its integer bit explicit: bit 63 weighs 2^(exponent - 16383).
    const double value = std::ldexp(static_cast<double>(high), exponent - 16383 - 31) +
                         std::ldexp(static_cast<double>(low), exponent - 16383 - 63);
    return (bytes[0] & 0x80) ? -value : value;
}

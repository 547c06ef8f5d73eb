#include "foundation/ExtendedToDouble.h"

#include "foundation/BigEndian.h"

#include <cmath>
#include <limits>

namespace {

constexpr int kExponentBias = 16383;
constexpr int kInfinityExponent = 0x7FFF;
constexpr int kMantissaBits = 64;
constexpr uint64_t kFractionMask = 0x7FFFFFFFFFFFFFFFull; // all but the integer bit
constexpr double kRateLimit = 2147483648.0;               // 2^31: no whole rate reaches it

} // namespace

double ExtendedToDouble(const unsigned char bytes[10]) {
    const int exponent = vsm::be::Get16(bytes) & 0x7FFF;
    const uint64_t mantissa = vsm::be::Get64(bytes + 2);
    double value;
    if (exponent == kInfinityExponent)
        value = (mantissa & kFractionMask) == 0 ? std::numeric_limits<double>::infinity()
                                                : std::numeric_limits<double>::quiet_NaN();
    else
        // Bit 63 of the mantissa weighs 2^(exponent - bias); exponent 0 and a
        // zero mantissa give 0.
        value = std::ldexp(static_cast<double>(mantissa),
                           exponent - kExponentBias - (kMantissaBits - 1));
    return bytes[0] & 0x80 ? -value : value;
}

bool ExtendedToSampleRate(const unsigned char bytes[10], uint32_t* rate) {
    const double value = ExtendedToDouble(bytes);
    // Written so that a NaN fails too.
    if (!(value >= 1 && value < kRateLimit))
        return false;
    *rate = static_cast<uint32_t>(value);
    return true;
}

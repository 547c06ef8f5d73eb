#include "foundation/ExtendedToDouble.h"

#include "foundation/BigEndian.h"

#include <bit>
#include <limits>

namespace {

constexpr int kExponentBias = 16383;
constexpr int kInfinityExponent = 0x7FFF;
constexpr int kMantissaBits = 64;
constexpr uint64_t kFractionMask = 0x7FFFFFFFFFFFFFFFull; // all but the integer bit
constexpr double kRateLimit = 2147483648.0;               // 2^31: no whole rate reaches it

// 2^exponent for exponents a normal double holds.
double TwoToThe(int exponent) {
    return std::bit_cast<double>(static_cast<uint64_t>(exponent + 1023) << 52);
}

// value * 2^exponent, rounded once as ldexp rounds it, without the maths
// library: the codec plug-in and its driver then load one library less at
// every start. Steps of 2^960 keep a value of up to 64 bits normal until the
// last multiplication, the only one that can round.
double ScaleByTwoToThe(double value, int exponent) {
    constexpr int kStep = 960;
    for (; exponent > kStep; exponent -= kStep)
        value *= TwoToThe(kStep);
    for (; exponent < -kStep; exponent += kStep)
        value *= TwoToThe(-kStep);
    return value * TwoToThe(exponent);
}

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
        value = ScaleByTwoToThe(static_cast<double>(mantissa),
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

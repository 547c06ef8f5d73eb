#pragma once

#include <cstdint>

// A rate as numerator over denominator, stored and compared as given (1/2 and
// 2/4 are different values).
struct CRationalNumber {
    int32_t numerator = 0;
    int32_t denominator = 0;

    bool operator==(const CRationalNumber&) const = default;
};

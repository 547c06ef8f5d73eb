#pragma once

#include <cstdint>

// The public record of a fade: three 32-bit floating-point fields that the
// library stores and hands back without giving them a meaning. Records compare
// field by field as numbers (0 equals -0).
struct Fade {
    float value1 = 0.0f;
    float value2 = 0.0f;
    float value3 = 0.0f;

    bool operator==(const Fade&) const = default;
};

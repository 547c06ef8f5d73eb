#pragma once

#include <cstdint>
#include <type_traits>

namespace vsm::codec {

// Calls fn(width, bigEndian) with the sample width in bytes (1, 2 or 3) and the
// byte order as compile-time constants, so that the per-sample loops of the
// drivers are specialised for each layout. 8-bit samples have no byte order.
template <typename Fn> void WithSampleLayout(uint32_t width, bool bigEndian, Fn&& fn) {
    using Little = std::false_type;
    using Big = std::true_type;
    switch (width * 2 + (bigEndian ? 1 : 0)) {
    case 2:
    case 3:
        return fn(std::integral_constant<int, 1>{}, Little{});
    case 4:
        return fn(std::integral_constant<int, 2>{}, Little{});
    case 5:
        return fn(std::integral_constant<int, 2>{}, Big{});
    case 6:
        return fn(std::integral_constant<int, 3>{}, Little{});
    default:
        return fn(std::integral_constant<int, 3>{}, Big{});
    }
}

} // namespace vsm::codec
